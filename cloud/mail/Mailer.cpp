/*
 * Sends mail in one of two ways: as a file in a folder or through an SMTP server by libcurl. Both
 * build the message text with CRLF line ends and an empty line between header and body. Send works
 * synchronously, blocks its caller until the message is written or handed over, and throws
 * std::runtime_error when that fails.
 */
#include "cloud/mail/Mailer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "cloud/accounts/Crypto.h"

namespace tf::cloud {

OutboxMailer::OutboxMailer(std::filesystem::path dir,
                           std::function<void(const std::string&)> announce)
    : dir_(std::move(dir)), announce_(std::move(announce)) {
  std::filesystem::create_directories(dir_);
}

void OutboxMailer::Send(const Mail& mail) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  auto name = dir_ / (std::to_string(ms) + "-" + RandomToken(6) + ".eml");
  std::string text = "To: " + mail.to + "\r\nSubject: " + mail.subject +
                     "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + mail.body + "\r\n";
  // O_EXCL makes an existing name an error instead of overwriting another mail, and 0600 keeps the
  // text from other users of the machine.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write to the outbox");
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done until the whole text is
    // out.
    auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write to the outbox");
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Announced after the file is complete, so a failed write announces nothing.
  if (announce_ && !mail.link.empty()) announce_(mail.link);
}

namespace {

struct Payload {
  std::string text;
  std::size_t sent = 0;
};

// libcurl calls this until it returns 0. With 100 bytes of text and a buffer of 64 it returns 64,
// then 36, then 0, which ends the message.
std::size_t ReadPayload(char* out, std::size_t size, std::size_t count, void* user) {
  auto* p = static_cast<Payload*>(user);
  std::size_t n = std::min(size * count, p->text.size() - p->sent);
  std::memcpy(out, p->text.data() + p->sent, n);
  p->sent += n;
  return n;
}

std::string DateHeader() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // UTC, to match the literal +0000 below. %a and %b follow the process locale, so English names,
  // as mail dates need, depend on the C locale.
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

}  // namespace

SmtpMailer::SmtpMailer(SmtpSettings settings) : settings_(std::move(settings)) {
  static std::once_flag once;
  // The initialisation is per process, so the flag is shared by all instances.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SmtpMailer::Send(const Mail& mail) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("libcurl could not start");
  Payload payload;
  payload.text = "Date: " + DateHeader() + "\r\nFrom: " + settings_.from + "\r\nTo: " + mail.to +
                 "\r\nSubject: " + mail.subject +
                 "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                 mail.body + "\r\n";
  // The angle brackets belong to the envelope addresses. libcurl does not copy this list or the
  // payload, so both must stay valid until curl_easy_perform returns.
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + mail.to + ">").c_str());
  std::string from = "<" + settings_.from + ">";
  curl_easy_setopt(curl, CURLOPT_URL, settings_.url.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPayload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // With requireTls the transfer fails if TLS cannot be had; otherwise TLS is tried and the mail
  // goes out without it if need be.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, settings_.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings_.timeoutSeconds);
  // Keeps libcurl from using signals for timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!settings_.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  // Thrown after the cleanup, so a failed transfer releases the list and the handle too.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("SMTP: ") + curl_easy_strerror(rc));
}

}  // namespace tf::cloud
