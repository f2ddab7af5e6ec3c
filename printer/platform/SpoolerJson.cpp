// Boost.JSON's compiled part, once for this library (Debian ships its headers only).
#include <boost/json/src.hpp>
