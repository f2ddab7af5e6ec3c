#pragma once

// Every database command, its processor and its records.
#include "outside/libVLDB/CfgCmds.h"
#include "outside/libVLDB/CmdDBBase.h"
#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/Monitor.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLDB/ProgressCmds.h"
#include "outside/libVLDB/UseInfo.h"
