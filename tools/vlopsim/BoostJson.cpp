// Boost.JSON is used header-only: its sources are compiled once, here, for the target.
#include <boost/json/src.hpp>
