#pragma once

// The simulator's JSON control (docs/vlopsim-control.md): POST /__sim/<name> applies a
// setting, GET /__sim/<name> reads state. The program's --script file uses the same names.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace vlopsim {

class OpSim;

// Paths below this are the control's, on every listener.
constexpr const char* kControlPrefix = "/__sim/";

struct ControlAnswer {
    int status = 200;
    std::string body;  // JSON
};

// Serves one /__sim/* request. Bad input answers 400 with {"error": text}; an unknown
// name 404.
ControlAnswer handleControl(OpSim& sim, const std::string& verb, const std::string& path, const std::string& body);

// Applies one setting by name; throws std::invalid_argument (bad input) or
// std::out_of_range (unknown name).
boost::json::value applyControl(OpSim& sim, const std::string& name, const boost::json::value& body);

// Reads state by name; throws std::out_of_range for an unknown name.
boost::json::value readControl(OpSim& sim, const std::string& name);

// Applies a script: each member names a setting; an array value applies each element in
// order, any other value applies once.
void applyScript(OpSim& sim, const boost::json::object& script);

} // namespace vlopsim
