// Include this instead of any Asio or Beast header. Boost 1.74's Asio uses std::exchange
// without including <utility>, which GCC 12 in C++20 no longer pulls in on its own.
#pragma once

#include <utility>

// Beast speaks std::string_view like the rest of the program.
#define BOOST_BEAST_USE_STD_STRING_VIEW

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
