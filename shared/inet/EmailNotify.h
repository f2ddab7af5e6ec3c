#pragma once

#include "shared/inet/InetCfg.h"
#include "shared/inet/Request.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace Inet {

// The SMTP send of one message through the calling thread's handle (set up in e-mail
// mode). The message is "To:", "From:" and "Subject:" headers, a blank line, the body
// and CR LF.
//
// Sender, recipient and subject holding CR or LF are refused (they would add headers or
// commands); the body's line ends are made CR LF so that libcurl's dot-stuffing sees
// every line, and a body line "." cannot end the message early.
class EmailRequest : public RequestI {
public:
    // Throws Inet::Exc when sender, recipient or subject holds a line break.
    EmailRequest(const EmailCfg& cfg, const std::string& subject, const std::string& body);
    ~EmailRequest() override;

    // The complete message as it goes on the wire (before dot-stuffing).
    const std::string& message() const { return message_; }

protected:
    const char* reqType() const override { return "EMAIL"; }
    void prepare(ThreadInet& inet) override;
    void cleanup(ThreadInet& inet) override;

private:
    static std::size_t curlReadCallback(char* buffer, std::size_t size, std::size_t count, void* userp);

    std::string sender_;
    curl_slist* recipients_ = nullptr;
    bool overSsl_;
    bool enableAuth_;
    bool useDefaultCreds_;
    std::string user_;
    std::string pass_;
    std::string message_;
    std::size_t sent_ = 0;
};

// Collects the text of one notification and sends it with send() or, when nobody did,
// on destruction. Both settings objects belong to the caller and must outlive the
// notification. Sending switches the thread's handle to e-mail mode and back to the mode
// it had before.
class EmailNotify {
public:
    static constexpr const char* kSubject = "Vellomar Notification";

    EmailNotify(const InetCfg& inetCfg, const EmailCfg& emailCfg);
    EmailNotify(const EmailNotify&) = delete;
    EmailNotify& operator=(const EmailNotify&) = delete;
    // Sends when send() has not begun to; never throws (failures go to the log with the
    // body).
    ~EmailNotify();

    std::ostringstream& bodyStream() { return body_; }
    // The bounds of the SMTP exchange (the handle's own when never set).
    void setLimits(const RequestI::Limits& limits) { limits_ = limits; }

    // Throws Inet::Exc "SMTP server not configured" (the notification then stays
    // unsent) or the failure of the SMTP exchange.
    void send();

private:
    const InetCfg* inetCfg_;
    const EmailCfg* emailCfg_;
    std::ostringstream body_;
    std::optional<RequestI::Limits> limits_;
};

} // namespace Inet
