#include "cloud/http/Server.h"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <utility>

#include "cloud/http/Api.h"
#include "cloud/http/ApiError.h"
#include "cloud/http/ClientAddress.h"
#include "cloud/mail/Mailer.h"
#include "cloud/storage/Storage.h"

namespace tf::cloud {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::chrono::seconds kHousekeepingEvery{600};
// After the process ran out of descriptors (or memory) for a new connection, the accept waits
// this long before it tries again, instead of spinning on the error.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

// What a connection hands its requests to.
struct Services {
  net::thread_pool* workers = nullptr;  // password hashing and storage
  net::thread_pool* health = nullptr;   // /healthz, away from the busy workers
  Api* api = nullptr;
  const Config* config = nullptr;
  // Requests posted to the workers and not answered yet, against config->maxQueuedRequests.
  std::atomic<int>* queued = nullptr;
};

bool IsHealthCheck(const std::string& target) {
  return target == "/healthz" || target.rfind("/healthz?", 0) == 0;
}

// One connection, plain or TLS; requests are read one after the other (keep-alive).
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  // Stream is either beast::tcp_stream or an ssl_stream around one; this constant selects the
  // handshake in Start and the kind of shutdown in Close.
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

 public:
  // Plain and TLS connections differ only in how the stream is made. `slot` is the
  // connection's place among the open ones, given back when the session goes. A TLS session
  // keeps the context it began with: a reload makes a new one for the next connections.
  template <class... TlsContext>
  Session(tcp::socket&& socket, std::shared_ptr<void> slot, const Services& services,
          const std::shared_ptr<TlsContext>&... tls)
      : tlsContext_(tls...),
        stream_(std::move(socket), *tls...),
        slot_(std::move(slot)),
        services_(services),
        api_(*services.api),
        config_(*services.config) {
    Remember();
  }

  // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
  // the session. The dispatch moves the work from the acceptor's strand to this connection's own.
  void Run() {
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Start(); });
  }

 private:
  // When the peer is already gone the call fails and remote_ stays empty; the session then ends at
  // its first read or handshake.
  void Remember() {
    beast::error_code ec;
    auto ep = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    if (!ec) remote_ = ep.address().to_string();
  }

  // The timer sits in the tcp_stream, below TLS if there is any. Each call starts it anew, and an
  // operation that overruns it completes with beast::error::timeout.
  void Deadline() {
    beast::get_lowest_layer(stream_).expires_after(
        std::chrono::seconds(config_.requestTimeoutSeconds));
  }

  void Start() {
    if constexpr (kTls) {
      Deadline();
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (!ec) self->Read();
                              });
    } else {
      // The worker that answers writes what the socket takes at once, without waiting.
      beast::error_code ec;
      stream_.socket().non_blocking(true, ec);
      Read();
    }
  }

  void Read() {
    // A parser serves a single message, so each request needs a new one. buffer_ is kept, as it
    // may already hold the first bytes of the next request. The deadline set below also limits how
    // long a kept-alive connection may stay idle.
    parser_.emplace();
    parser_->body_limit(config_.maxBodyBytes);
    parser_->header_limit(kHeaderLimit);
    // One deadline for the whole request, so a slow sender cannot hold the connection.
    Deadline();
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted)
      return Close();
    if (ec == http::error::body_limit)
      return Reply(JsonError(413, Code::PayloadTooLarge, "Request body too large"), false);
    if (ec == http::error::header_limit)
      return Reply(JsonError(431, Code::MalformedRequest, "Request header too large"), false);
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category() ||
          ec == http::error::partial_message)
        return Reply(JsonError(400, Code::MalformedRequest, "Malformed HTTP request"), false);
      return Close();
    }
    // A stopping service answers what it has begun and takes nothing new, not even on a
    // connection that is already open.
    if (api_.Draining()) return Close();
    auto& req = parser_->get();
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    r.body = std::move(req.body());
    r.contentType = std::string(req[http::field::content_type]);
    r.authorization = std::string(req[http::field::authorization]);
    r.acceptEncoding = std::string(req[http::field::accept_encoding]);
    r.ifNoneMatch = std::string(req[http::field::if_none_match]);
    r.range = std::string(req[http::field::range]);
    r.ifRange = std::string(req[http::field::if_range]);
    // HEAD is GET without the body: the same status and headers.
    head_ = req.method() == http::verb::head;
    if (head_) r.method = "GET";
    std::string forwarded;
    for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it) {
      if (!forwarded.empty()) forwarded += ',';
      forwarded += std::string(it->value());
    }
    r.remoteAddress = ClientAddress(remote_, forwarded, config_.trustedProxies);
    // Password hashing and storage block: they run on the workers, so that the network
    // threads keep serving the other connections meanwhile. The health check has a thread of
    // its own, so that it answers while every worker is busy.
    const bool health = IsHealthCheck(r.target);
    auto& pool = health ? *services_.health : *services_.workers;
    // The workers' queue is bounded: past it a client is told at once to come back, instead
    // of waiting behind requests that may all be stuck on the database.
    if (!health && services_.queued->fetch_add(1) >= config_.maxQueuedRequests) {
      services_.queued->fetch_sub(1);
      auto res = JsonError(503, Code::Unavailable, "The service is busy, try again later");
      res.retryAfterSeconds = 1;
      return Reply(std::move(res), req.keep_alive());
    }
    net::post(pool, [self = this->shared_from_this(), r = std::move(r), health,
                     keepAlive = req.keep_alive()]() mutable {
      auto res = self->api_.Answer(r);
      if (!health) self->services_.queued->fetch_sub(1);
      if constexpr (kTls) {
        net::post(self->stream_.get_executor(), [self, res = std::move(res), keepAlive]() mutable {
          self->Reply(std::move(res), keepAlive);
        });
      } else {
        // A plain connection is answered from here: handing the answer back to a network
        // thread cost a thread switch per request. Nothing else touches the stream meanwhile,
        // since a connection reads its next request only after this answer.
        self->Reply(std::move(res), keepAlive);
      }
    });
  }

  void Reply(HttpResponse res, bool keepAlive) {
    auto msg = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(res.status), 11);
    msg->set(http::field::server, "tilefall-cloud");
    msg->set(http::field::content_type, res.contentType);
    msg->set(http::field::cache_control, "no-store");
    msg->set("X-Content-Type-Options", "nosniff");
    if (res.retryAfterSeconds > 0)
      msg->set(http::field::retry_after, std::to_string(res.retryAfterSeconds));
    for (const auto& [name, value] : res.headers) msg->set(name, value);
    msg->keep_alive(keepAlive);
    const bool head = std::exchange(head_, false);
    // Not modified: no body and no length, which a cache would take for the file's.
    if (res.status == 304)
      return Send(std::make_shared<http::response<http::empty_body>>(msg->base()), keepAlive);
    msg->content_length(res.body.size() + (res.tail ? res.tail->Remaining() : 0));
    if (head) {
      // The length the body would have, and no body.
      return Send(std::make_shared<http::response<http::empty_body>>(msg->base()), keepAlive);
    }
    msg->body() = std::move(res.body);
    tail_ = std::move(res.tail);
    Send(std::move(msg), keepAlive);
  }

  // Writes what the socket takes now and waits only for the rest: an answer usually fits the
  // socket's buffer, so its writer goes on to the next request's read without a hand-over.
  template <class Message>
  void Send(std::shared_ptr<Message> msg, bool keepAlive) {
    using Serializer = http::serializer<false, typename Message::body_type>;
    auto sr = std::make_shared<Serializer>(*msg);
    if constexpr (!kTls) {
      beast::error_code ec;
      http::write(stream_.socket(), *sr, ec);
      if (!ec) return Written(keepAlive);
      if (ec != net::error::would_block && ec != net::error::try_again) return Close();
    }
    Deadline();
    http::async_write(
        stream_, *sr,
        [self = this->shared_from_this(), msg, sr, keepAlive](beast::error_code ec, std::size_t) {
          if (ec) return self->Close();
          self->Written(keepAlive);
        });
  }

  // After an answer's headers and body: the rest of a file, if any, then the next request.
  void Written(bool keepAlive) {
    if (tail_) return SendTail(std::exchange(tail_, nullptr), keepAlive);
    keepAlive ? Read() : Close();
  }

  // The next piece of a file is read on a worker, since the disk may block, and written from
  // the connection's own executor; one piece at a time is held.
  void SendTail(std::shared_ptr<FileTail> tail, bool keepAlive) {
    net::post(*services_.workers, [self = this->shared_from_this(), tail, keepAlive] {
      auto piece = std::make_shared<std::string>();
      const bool read = tail->ReadNext(*piece);
      net::post(self->stream_.get_executor(), [self, tail, piece, read, keepAlive] {
        // A file that shrank while sent: the client sees the answer cut short.
        if (!read) return self->Close();
        self->Deadline();
        net::async_write(self->stream_, net::buffer(*piece),
                         [self, tail, piece, keepAlive](beast::error_code ec, std::size_t) {
                           if (ec) return self->Close();
                           if (tail->Remaining() > 0) return self->SendTail(tail, keepAlive);
                           keepAlive ? self->Read() : self->Close();
                         });
      });
    });
  }

  // TLS sends its closing message under a new deadline; a plain connection shuts down its sending
  // side. The socket itself closes when the last handler lets go of the session.
  void Close() {
    if constexpr (kTls) {
      Deadline();
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }
  }

  std::shared_ptr<void> tlsContext_;  // before the stream, which uses it to the end
  Stream stream_;
  std::shared_ptr<void> slot_;
  Services services_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Api& api_;
  const Config& config_;
  std::string remote_;
  bool head_ = false;               // the request being answered is a HEAD
  std::shared_ptr<FileTail> tail_;  // the rest of the answer being written
};

// A server context from PEM files; throws std::runtime_error naming the file that does not do.
std::shared_ptr<net::ssl::context> MakeTlsContext(const std::string& certFile,
                                                  const std::string& keyFile) {
  auto ctx = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
  ctx->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                   net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                   net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
  beast::error_code ec;
  ctx->use_certificate_chain_file(certFile, ec);
  if (ec) throw std::runtime_error("cannot use the certificate " + certFile);
  ctx->use_private_key_file(keyFile, net::ssl::context::pem, ec);
  if (ec) throw std::runtime_error("cannot use the key " + keyFile);
  if (SSL_CTX_check_private_key(ctx->native_handle()) != 1)
    throw std::runtime_error("the key " + keyFile + " is not the certificate's");
  return ctx;
}

}  // namespace

struct Server::Impl {
  std::atomic<int> queued{0};  // before ioc: the sessions that go with it may still hold it
  net::io_context ioc;         // first, so that it goes last: sessions close their sockets on it
  // The network threads run until Stop. Without it they ended whenever nothing of theirs was
  // waiting: every connection's request with the workers, the accept paused at the connection
  // cap and the housekeeping timer not yet set again. The workers' next reads then went nowhere.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  std::optional<net::thread_pool> workers, health, housekeeper;
  // The acceptor and its timers run their handlers here, one at a time, and Stop closes them
  // here: on the bare io_context a closing acceptor raced an accept that was just completing on
  // another network thread.
  net::strand<net::io_context::executor_type> serial = net::make_strand(ioc);
  tcp::acceptor acceptor{serial};
  net::steady_timer housekeeping{serial};
  net::steady_timer acceptRetry{serial};
  unsigned short port = 0;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::condition_variable stopped;
  bool running = false;
  std::atomic<bool> stopping{false};
  Api* api = nullptr;
  const Config* config = nullptr;
  // The context of new TLS connections; a reload replaces it (under tlsMu).
  std::shared_ptr<net::ssl::context> tls;
  std::mutex tlsMu;

  std::shared_ptr<net::ssl::context> Tls() {
    std::lock_guard lock(tlsMu);
    return tls;
  }

  // Open connections. A session gives its slot back from whichever thread ends it; the count
  // outlives the Impl, since sessions still queued in the io_context go after everything else.
  struct Slots {
    std::atomic<int> open{0};
    std::atomic<bool> live{true};
  };
  std::shared_ptr<Slots> slots = std::make_shared<Slots>();
  bool acceptPaused = false;  // on `serial`: no accept is waiting, for want of a slot

  ~Impl() { slots->live = false; }

  std::shared_ptr<void> TakeSlot() {
    ++slots->open;
    return std::shared_ptr<void>(nullptr, [this, slots = slots](void*) {
      --slots->open;
      if (slots->live)
        net::post(serial, [this] {
          if (acceptPaused && acceptor.is_open()) {
            acceptPaused = false;
            Accept();
          }
        });
    });
  }

  // On `serial`. With every slot taken the next client waits in the listen queue until one
  // frees.
  void Accept() {
    if (slots->open >= config->maxConnections) {
      acceptPaused = true;
      return;
    }
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
      if (!acceptor.is_open()) return;
      if (ec == net::error::no_descriptors || ec == net::error::no_memory ||
          ec == net::error::no_buffer_space || ec.value() == ENFILE) {
        acceptRetry.expires_after(kAcceptBackoff);
        acceptRetry.async_wait([this](beast::error_code wait) {
          if (!wait && acceptor.is_open()) Accept();
        });
        return;
      }
      if (!ec) {
        Services services{&*workers, &*health, api, config, &queued};
        if (auto ctx = Tls())
          std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(std::move(s), TakeSlot(),
                                                                          services, ctx)
              ->Run();
        else
          std::make_shared<Session<beast::tcp_stream>>(std::move(s), TakeSlot(), services)->Run();
      }
      Accept();
    });
  }

  // On `serial`; the work itself runs on a thread of its own, so that neither the acceptor nor
  // the request workers wait for it.
  void Housekeep() {
    net::post(*housekeeper, [this] {
      api->Housekeeping(stopping);
      net::post(serial, [this] {
        if (!acceptor.is_open()) return;
        housekeeping.expires_after(kHousekeepingEvery);
        housekeeping.async_wait([this](beast::error_code ec) {
          if (!ec) Housekeep();
        });
      });
    });
  }
};

Server::Server(Config config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
  InitCrypto();
  storage_ = OpenStorage(config_.db, std::chrono::milliseconds(config_.storageTimeoutMs),
                         static_cast<std::size_t>(PgConnections(config_)));
  if (!config_.smtpUrl.empty()) {
    SmtpSettings smtp{config_.smtpUrl, config_.smtpFrom, config_.smtpUser, "",
                      config_.smtpRequireTls};
    if (!config_.smtpPasswordFile.empty()) {
      std::ifstream in(config_.smtpPasswordFile);
      if (!in) throw std::runtime_error("cannot read " + config_.smtpPasswordFile);
      std::getline(in, smtp.password);
    }
    mailer_ = std::make_unique<SmtpMailer>(std::move(smtp));
  } else {
    bool quiet = config_.quiet;
    auto announce = config_.announceLink;
    if (!announce)
      announce = [quiet](const std::string& link) {
        // The outbox is for machines without a mail server; its owner needs the link.
        if (!quiet) std::cout << "tilefall-cloud: verification link: " << link << std::endl;
      };
    mailer_ = std::make_unique<OutboxMailer>(config_.outbox, std::move(announce));
  }
  AdCatalog ads = config_.adsDir.empty() ? AdCatalog::BuiltIn(config_.builtInAdImages)
                                         : AdCatalog::Load(config_.adsDir);
  api_ = std::make_unique<Api>(config_, *storage_, *mailer_, std::move(ads));
  api_->Stats().AddGauge("tilefall_storage_connections_in_use",
                         "Database connections lent to requests now.",
                         [s = storage_.get()] { return double(s->ConnectionsInUse().inUse); });
  api_->Stats().AddGauge("tilefall_storage_connections_max",
                         "The most database connections the pool opens.",
                         [s = storage_.get()] { return double(s->ConnectionsInUse().max); });
  impl_->api = api_.get();
  impl_->config = &config_;
  if (!config_.tlsCert.empty() || !config_.tlsKey.empty()) {
    if (config_.tlsCert.empty() || config_.tlsKey.empty())
      throw std::runtime_error("TLS needs both a certificate and a key");
    impl_->tls = MakeTlsContext(config_.tlsCert, config_.tlsKey);
  }
}

bool Server::ReloadTls(std::string& error) {
  if (config_.tlsCert.empty()) {
    error = "the service does not serve TLS";
    return false;
  }
  try {
    auto ctx = MakeTlsContext(config_.tlsCert, config_.tlsKey);
    std::lock_guard lock(impl_->tlsMu);
    impl_->tls = std::move(ctx);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

// Joins the threads before the members they use are destroyed. It does nothing if Start was not
// called or failed to bind.
Server::~Server() {
  Stop();
}

unsigned short Server::Start() {
  beast::error_code ec;
  auto address = net::ip::make_address(config_.listenAddress, ec);
  if (ec) throw std::runtime_error("bad listen address " + config_.listenAddress);
  tcp::endpoint ep(address, config_.port);
  auto& a = impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("cannot listen on " + config_.listenAddress + ":" +
                             std::to_string(config_.port) + ": " + ec.message());
  auto port = impl_->port = a.local_endpoint().port();
  if (config_.publicUrl.empty()) config_.publicUrl = BaseUrlFor(port);
  impl_->running = true;
  impl_->workers.emplace(static_cast<std::size_t>(config_.threads));
  impl_->health.emplace(1);
  impl_->housekeeper.emplace(1);
  impl_->keepRunning.emplace(impl_->ioc.get_executor());
  net::post(impl_->serial, [this] {
    impl_->Accept();
    impl_->Housekeep();
  });
  for (int i = 0, n = NetworkThreads(config_); i < n; ++i)
    impl_->threads.emplace_back([this] { impl_->ioc.run(); });
  return port;
}

std::string Server::BaseUrlFor(unsigned short port) const {
  auto host = config_.listenAddress;
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return (config_.tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port);
}

std::string Server::BaseUrl() const {
  // The port Start found, not the acceptor's: the network threads may be closing it.
  return BaseUrlFor(impl_->port != 0 ? impl_->port : config_.port);
}

void Server::Stop() {
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->running) return;
    impl_->running = false;
  }
  impl_->stopping = true;
  net::post(impl_->serial, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->housekeeping.cancel();
    impl_->acceptRetry.cancel();
  });
  impl_->keepRunning.reset();
  impl_->ioc.stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
  impl_->threads.clear();
  // Requests under way finish; their replies go nowhere.
  for (auto* pool : {&impl_->workers, &impl_->health, &impl_->housekeeper}) {
    (*pool)->join();
    pool->reset();
  }
  impl_->stopped.notify_all();
}

bool Server::Drain(std::chrono::milliseconds limit) {
  api_->StartDraining();
  net::post(impl_->serial, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (api_->InFlight() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The last answers may still be on their way out; give them a moment to be written.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return api_->InFlight() == 0;
}

// Returns at once when the server is not running, so call it after Start.
void Server::Wait() {
  std::unique_lock lock(impl_->mu);
  impl_->stopped.wait(lock, [this] { return !impl_->running; });
}

}  // namespace tf::cloud
