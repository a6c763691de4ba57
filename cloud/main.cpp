// tilefall-cloud: accounts, the progress tree database and house advertisements over HTTP.
#include <csignal>
#include <iostream>

#include "cloud/Config.h"
#include "cloud/http/Server.h"

int main(int argc, char** argv) {
  tf::cloud::Config config;
  std::string error;
  switch (tf::cloud::ParseCommandLine(argc, argv, config, error)) {
    case tf::cloud::ParseResult::Help:
      tf::cloud::PrintUsage(std::cout);
      return 0;
    case tf::cloud::ParseResult::Version:
      std::cout << "tilefall-cloud " TILEFALL_VERSION "\n";
      return 0;
    case tf::cloud::ParseResult::Error:
      std::cerr << "tilefall-cloud: " << error << "\n";
      return 2;
    case tf::cloud::ParseResult::Run:
      break;
  }
  // Block the stop and reload signals before any thread starts, so that only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    tf::cloud::Server server(config);
    auto port = server.Start();
    if (!config.quiet)
      std::cout << "tilefall-cloud: listening on " << server.BaseUrlFor(port) << std::endl;
    int sig = 0;
    // SIGHUP: a renewed certificate, for the connections to come.
    while (sigwait(&signals, &sig) == 0 && sig == SIGHUP) {
      std::string error;
      if (config.tlsCert.empty()) {
        std::cerr << "tilefall-cloud: no TLS certificate to reload: the service serves plain HTTP"
                  << std::endl;
      } else if (server.ReloadTls(error)) {
        if (!config.quiet) std::cout << "tilefall-cloud: reloaded the TLS certificate" << std::endl;
      } else {
        std::cerr << "tilefall-cloud: kept the TLS certificate in use: " << error << std::endl;
      }
    }
    // Requests under way finish before the process ends (systemd waits 30 s at most).
    if (!server.Drain(std::chrono::seconds(20)))
      std::cerr << "tilefall-cloud: stopping with requests still under way\n";
    server.Stop();
  } catch (const std::exception& e) {
    std::cerr << "tilefall-cloud: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
