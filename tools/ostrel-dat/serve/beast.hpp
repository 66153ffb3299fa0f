// The one header through which the viewer reaches Boost.Asio and
// Boost.Beast. Their classes change layout with the definitions they are
// compiled with, so every file that includes them must see the same ones:
// the viewer's CMake target sets them, and a file built outside it stops here.
#pragma once

#ifndef OSTREL_DAT_SERVE_BEAST
#error "compile the viewer's sources through the ostrel_dat_serve target, which sets Boost's definitions"
#endif

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/status.hpp>
