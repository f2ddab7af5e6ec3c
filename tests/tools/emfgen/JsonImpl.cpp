// Debian ships Boost.JSON as headers only: its implementation is compiled here, once.
#include <boost/json/src.hpp>
