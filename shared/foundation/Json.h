#pragma once

// The JSON wrapper: json::Value, json::Object, json::Array, stream input and output,
// and the UTF-8 repair. Include this header; the parts below are split only to keep
// each file to one job.
#include "shared/foundation/JsonArray.h"
#include "shared/foundation/JsonObject.h"
#include "shared/foundation/JsonStream.h"
#include "shared/foundation/JsonUtf8.h"
#include "shared/foundation/JsonValue.h"
