#include "http_server.hpp"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <list>
#include <string_view>
#include <vector>

#include "beast.hpp"

namespace ostrel_dat::cli {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// How long a connection refused with an error still reads what the client
// sends, so that closing does not reset it before it reads the answer.
constexpr std::chrono::seconds kLingerTime{1};
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr std::size_t kReadChunk = 4096;

class Connection;

}  // namespace

struct HttpServer::Impl {
  Impl(HttpLimits l, Vouch v, RequestHandler h)
      : limits(l), vouch(std::move(v)), handler(std::move(h)) {}

  void accept();

  const HttpLimits limits;
  const Vouch vouch;
  const RequestHandler handler;
  std::stop_source stopping;
  // The open connections, kept on the I/O thread: those of clients not
  // known, the first to come first, and the count of the others.
  std::list<Connection*> strangers;
  std::size_t known = 0;
  // Declared after what the connections use, so that the handlers it still
  // holds when it goes are destroyed first.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, HttpServer::Impl& server)
      : server_(server),
        stream_(std::move(socket)),
        buffer_(server.limits.header_bytes + kReadChunk),
        place_(server.strangers.insert(server.strangers.end(), this)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { leave(); }

  void start() { read_request(); }

  // Makes room for a newcomer: whatever this connection was doing ends.
  void evict() { close(); }

 private:
  enum class Standing : std::uint8_t { stranger, known, gone };

  // Counted no more among the open connections.
  void leave() {
    if (standing_ == Standing::stranger) server_.strangers.erase(place_);
    if (standing_ == Standing::known) --server_.known;
    standing_ = Standing::gone;
  }

  // A request showed who the client is: the connection leaves the
  // strangers, whom newcomers push out, if there is room among the known.
  void vouched_for() {
    if (standing_ != Standing::stranger || server_.known >= limits().max_known_connections) return;
    server_.strangers.erase(place_);
    ++server_.known;
    standing_ = Standing::known;
  }

  const HttpLimits& limits() const { return server_.limits; }

  // Waits idle for a request's first byte, then for the rest of it within
  // the request's deadline. A request already in the buffer (pipelined)
  // starts its deadline at once.
  void read_request() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().header_bytes));
    if (buffer_.size() > 0) {
      read_header();
      return;
    }
    stream_.expires_after(limits().idle_timeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->read_header();
                            });
  }

  void read_header() {
    stream_.expires_after(limits().request_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->on_header(ec);
                            });
  }

  // True when no line end came within the request line's limit.
  bool request_line_too_long() const {
    const auto data = buffer_.data();
    const std::string_view seen(static_cast<const char*>(data.data()), data.size());
    const std::size_t end = seen.find("\r\n");
    return end == std::string_view::npos ? seen.size() > limits().request_line_bytes
                                         : end > limits().request_line_bytes;
  }

  void on_header(beast::error_code ec) {
    // A request that did not arrive in time: the stream has closed the
    // socket already, so there is no one to answer.
    if (ec == beast::error::timeout) return close();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      if (request_line_too_long()) return refuse(414, "request line too long");
      return refuse(431, "request headers too large");
    }
    if (ec == http::error::end_of_stream) return close();
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        return refuse(400, "malformed request");
      }
      return close();
    }

    const auto& req = parser_->get();
    const std::string_view target = req.target();
    if (req.method_string().size() + target.size() + 10 > limits().request_line_bytes) {
      return refuse(414, "request line too long");
    }
    if ((parser_->content_length() && *parser_->content_length() > 0) || parser_->chunked()) {
      return refuse(413, "requests have no body here");
    }
    const auto hosts = req.equal_range(http::field::host);
    if (std::distance(hosts.first, hosts.second) != 1) {
      return refuse(400, "a request names exactly one Host");
    }
    // With two, which one counted would be a guess; a proxy and the server
    // might each take another.
    if (req.count(http::field::authorization) > 1) {
      return refuse(400, "a request carries at most one Authorization");
    }

    HttpRequest request;
    request.method = std::string(req.method_string());
    const std::size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
    request.host = std::string(hosts.first->value());
    request.authorization = std::string(req[http::field::authorization]);
    const auto ranges = req.equal_range(http::field::range);
    for (auto field = ranges.first; field != ranges.second; ++field)
      request.ranges.emplace_back(field->value());
    request.accept_encoding = std::string(req[http::field::accept_encoding]);
    keep_alive_ = req.keep_alive();
    head_ = request.method == "HEAD";
    // The parser keeps the request's fields; the next one starts afresh.
    parser_.reset();
    if (server_.vouch(request)) vouched_for();
    dispatch(std::move(request));
  }

  void dispatch(HttpRequest request) {
    stream_.expires_never();
    waiting_ = true;
    work_.emplace();
    on_stop_.emplace(server_.stopping.get_token(), Stopper{&*work_});
    watch_peer();
    auto self = shared_from_this();
    server_.handler(std::move(request), work_->get_token(), [self](HttpResponse response) {
      auto& io = self->server_.io;
      asio::post(io, [self, response = std::move(response)]() mutable {
        self->answer(std::move(response));
      });
    });
  }

  // While the request is worked on, a client that hangs up stops the work.
  // Bytes it sends meanwhile (a pipelined request) wait in the socket.
  void watch_peer() {
    stream_.socket().async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
          if (ec || !self->waiting_) return;
          char byte = 0;
          const ssize_t n = ::recv(self->stream_.socket().native_handle(), &byte, 1,
                                   MSG_PEEK | MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            self->peer_gone_ = true;
            self->work_->request_stop();
          } else if (n < 0) {
            self->watch_peer();
          }
        });
  }

  void answer(HttpResponse response) {
    if (!waiting_) return;
    waiting_ = false;
    on_stop_.reset();
    work_.reset();
    if (peer_gone_) return close();
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
    write(std::move(response));
  }

  // The server's own refusals end the connection: what follows the bad
  // request cannot be trusted to start a new one.
  void refuse(int status, std::string_view message) {
    HttpResponse response = error_response(status, message);
    response.close = true;
    keep_alive_ = false;
    head_ = false;
    write(std::move(response));
  }

  void write(HttpResponse response) {
    add_security_headers(response);
    response_ = std::move(response);
    // A client not known gets no second request after a refusal: what it
    // sent was not for this server, or not from its user.
    const bool refused = response_.status >= 400 && standing_ != Standing::known;
    const bool keep =
        keep_alive_ && !response_.close && !refused && !server_.stopping.stop_requested();
    const auto status = static_cast<http::status>(response_.status);
    head_text_ = "HTTP/1.1 " + std::to_string(response_.status) + " " +
                 std::string(http::obsolete_reason(status)) + "\r\n";
    if (!response_.content_type.empty()) {
      head_text_ += "Content-Type: " + response_.content_type + "\r\n";
    }
    for (const auto& [name, value] : response_.headers)
      head_text_ += name + ": " + value + "\r\n";
    head_text_ += "Content-Length: " + std::to_string(response_.body_size()) + "\r\n";
    if (!keep) head_text_ += "Connection: close\r\n";
    head_text_ += "\r\n";

    std::array<asio::const_buffer, 2> buffers{asio::buffer(head_text_), asio::const_buffer()};
    if (!head_) {
      if (response_.bytes) {
        buffers[1] = asio::buffer(response_.bytes->data() + response_.offset,
                                  static_cast<std::size_t>(response_.length));
      } else {
        buffers[1] = asio::buffer(response_.text);
      }
    }
    stream_.expires_after(limits().write_timeout);
    asio::async_write(stream_, buffers,
                      [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
                        self->response_ = HttpResponse{};
                        if (ec) return self->close();
                        if (!keep) return self->linger();
                        self->read_request();
                      });
  }

  // Stops sending, then reads and drops what the client still sends for a
  // moment before closing.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    stream_.expires_after(kLingerTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              self->buffer_.clear();
                              if (ec || self->drained_ > kLingerBytes) return self->close();
                              self->drain();
                            });
  }

  void close() {
    leave();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  struct Stopper {
    std::stop_source* source;
    void operator()() const noexcept { source->request_stop(); }
  };

  HttpServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  bool keep_alive_ = false;
  bool head_ = false;
  // The request being worked on.
  bool waiting_ = false;
  bool peer_gone_ = false;
  std::optional<std::stop_source> work_;
  std::optional<std::stop_callback<Stopper>> on_stop_;
  // The response being written.
  HttpResponse response_;
  std::string head_text_;
  std::size_t drained_ = 0;
  Standing standing_ = Standing::stranger;
  std::list<Connection*>::iterator place_;  // in server_.strangers while a stranger
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || stopping.stop_requested()) return;
    if (ec) {
      // Out of descriptors, say: try again in a moment rather than spin.
      accept_pause.expires_after(std::chrono::milliseconds(50));
      accept_pause.async_wait([this](beast::error_code) { accept(); });
      return;
    }
    if (strangers.size() >= limits.max_connections) strangers.front()->evict();
    std::make_shared<Connection>(std::move(socket), *this)->start();
    accept();
  });
}

HttpServer::HttpServer(HttpLimits limits, Vouch vouch, RequestHandler handler)
    : impl_(std::make_unique<Impl>(limits, std::move(vouch), std::move(handler))) {}

HttpServer::~HttpServer() = default;

std::optional<std::string> HttpServer::listen(const BindAddress& address, std::uint16_t port) {
  beast::error_code ec;
  const auto ip = asio::ip::make_address(address.text, ec);
  const tcp::endpoint endpoint(ip, port);
  if (!ec) impl_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on " + address.authority(port) + ": " + ec.message();
  return std::nullopt;
}

std::uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::run() {
  impl_->accept();
  impl_->io.run();
}

void HttpServer::stop() {
  impl_->stopping.request_stop();
  impl_->io.stop();
}

}  // namespace ostrel_dat::cli
