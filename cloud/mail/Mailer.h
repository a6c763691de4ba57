#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tf::cloud {

struct Mail {
  std::string to, subject, body;
  std::string link;  // the one link the mail carries
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Throws on failure.
  virtual void Send(const Mail& mail) = 0;
};

// Writes each mail as a file (mode 0600: it carries a single-use code) into a folder and
// reports the link, so a fresh machine needs no mail server.
class OutboxMailer final : public Mailer {
 public:
  OutboxMailer(std::filesystem::path dir, std::function<void(const std::string&)> announce);
  void Send(const Mail& mail) override;

 private:
  std::filesystem::path dir_;
  std::function<void(const std::string&)> announce_;
};

struct SmtpSettings {
  std::string url;   // smtp://host:587 (STARTTLS when offered) or smtps://host:465
  std::string from;  // the sender address
  std::string user, password;
  bool requireTls = false;  // refuse to send in the clear
  long timeoutSeconds = 20;
};

// Sends through an SMTP server with libcurl.
class SmtpMailer final : public Mailer {
 public:
  explicit SmtpMailer(SmtpSettings settings);
  void Send(const Mail& mail) override;

 private:
  SmtpSettings settings_;
};

}  // namespace tf::cloud
