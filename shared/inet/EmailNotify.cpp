/*
 * Gathers the text of a notification and sends it as one SMTP message through libcurl.
 * EmailNotify::send() switches the thread's handle to e-mail mode, runs an EmailRequest, and lets
 * a local guard switch the handle back. The request sets its options in prepare(), hands out the
 * message piece by piece in curlReadCallback() and removes the options in cleanup(). A non-null
 * inetCfg_ marks a notification whose sending has not begun, and the destructor goes by it.
 */
#include "shared/inet/EmailNotify.h"

#include "shared/foundation/Log.h"

#include <exception>

namespace Inet {

namespace {

bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Makes every kind of line end CR LF: "a\nb\rc\r\nd" becomes "a\r\nb\r\nc\r\nd".
std::string withCrLf(const std::string& body)
{
    std::string out;
    out.reserve(body.size() + body.size() / 32);
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a CR LF pair, which would otherwise give a second line break.
            if (i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

EmailRequest::EmailRequest(const EmailCfg& cfg, const std::string& subject, const std::string& body)
    : RequestI(cfg.smtpHost),
      sender_(cfg.smtpSender),
      overSsl_(cfg.smtpOverSSL),
      enableAuth_(cfg.smtpEnableAuth),
      useDefaultCreds_(cfg.smtpUseDefaultCreds),
      user_(cfg.smtpUser),
      pass_(cfg.smtpPass)
{
    // Checked before the recipient list is allocated, since the destructor that frees the list
    // does not run when the constructor throws.
    if (holdsLineBreak(cfg.smtpSender) || holdsLineBreak(cfg.smtpRecipient) || holdsLineBreak(subject))
        throw Exc("E-mail sender, recipient and subject must not hold line breaks", 0);
    // The recipient text becomes a single list entry as it stands; it is not split at commas.
    recipients_ = curl_slist_append(nullptr, cfg.smtpRecipient.c_str());
    if (!recipients_)
        throw Exc("Out of memory while preparing an e-mail", 0);
    message_ = "To: " + cfg.smtpRecipient + "\r\nFrom: " + cfg.smtpSender + "\r\nSubject: " + subject + "\r\n\r\n" +
               withCrLf(body) + "\r\n";
}

EmailRequest::~EmailRequest() { curl_slist_free_all(recipients_); }

void EmailRequest::prepare(ThreadInet& inet)
{
    RequestI::prepare(inet);
    CURL* curl = inet.handle();
    // Starts the message from its first byte again if the same request is made more than once.
    sent_ = 0;
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender_.c_str()));
    // libcurl keeps the pointer and does not copy the list, so recipients_ must live until
    // cleanup() has removed it.
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients_));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L));
    // Hands the object to the static callback, which has no this pointer of its own.
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_READDATA, this));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_READFUNCTION, curlReadCallback));
    // CURLUSESSL_ALL makes the transfer fail when the connection cannot be encrypted, instead of
    // going on in plain text.
    if (overSsl_)
        inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)));
    if (enableAuth_) {
        if (useDefaultCreds_) {
            // An empty user name and password ask libcurl for the current account's credentials,
            // where its build supports that.
            inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_USERPWD, ":"));
        } else {
            inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str()));
            inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_PASSWORD, pass_.c_str()));
        }
    }
}

// The handle belongs to the thread and outlives this request, so the pointers to the request and
// its list must be taken off it. The base class is undone last, in reverse of prepare().
void EmailRequest::cleanup(ThreadInet& inet)
{
    CURL* curl = inet.handle();
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_MAIL_FROM, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_READDATA, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE)));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_USERPWD, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr));
    RequestI::cleanup(inet);
}

// Copies the next piece, at most as much as libcurl asks for. A message of 100 bytes read through
// a buffer of 64 gives 64, then 36, then 0, and 0 tells libcurl that the upload is complete.
std::size_t EmailRequest::curlReadCallback(char* buffer, std::size_t size, std::size_t count, void* userp)
{
    auto* req = static_cast<EmailRequest*>(userp);
    const std::size_t left = req->message_.size() - req->sent_;
    const std::size_t asked = size * count;
    const std::size_t n = left < asked ? left : asked;
    req->message_.copy(buffer, n, req->sent_);
    req->sent_ += n;
    return n;
}

EmailNotify::EmailNotify(const InetCfg& inetCfg, const EmailCfg& emailCfg) : inetCfg_(&inetCfg), emailCfg_(&emailCfg)
{
}

EmailNotify::~EmailNotify()
{
    // Null once send() has set up the handle, so a message whose exchange failed is not tried a
    // second time here.
    if (!inetCfg_)
        return;
    try {
        send();
    } catch (const std::exception& e) {
        // Logging can throw too, and an exception leaving a destructor would end the program.
        try {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Email notify failed to send message. " << e.what() << "\nEmail body:\n"
                                 << body_.str() << std::endl;
        } catch (...) {
        }
    } catch (...) {
        try {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Email notify failed to send message (unknown error).\nEmail body:\n"
                                 << body_.str() << std::endl;
        } catch (...) {
        }
    }
}

void EmailNotify::send()
{
    // Throws while inetCfg_ is still set, so the destructor tries once more, fails the same way
    // and logs the body.
    if (!emailCfg_->hasSmtpConfig())
        throw Exc("SMTP server not configured", 0);

    ThreadInet& inet = ThreadInet::inst();
    // Keeps the settings reachable for the guard after inetCfg_ is cleared.
    const InetCfg& inetCfg = *inetCfg_;
    const InitMode kept = inet.init(inetCfg, InitMode{false, true, false});
    // Cleared only after init() has succeeded; if init() throws, the destructor still makes its
    // own attempt.
    inetCfg_ = nullptr;

    // Runs on return and on an exception from the exchange alike. It is declared before the
    // request, so the request is destroyed before the handle changes mode.
    struct Revert {
        ThreadInet& inet;
        const InetCfg& cfg;
        InitMode kept;
        ~Revert()
        {
            // The handle had no earlier mode to go back to, so it stays in e-mail mode.
            if (!kept.isSetUp())
                return;
            try {
                inet.init(cfg, kept);
            } catch (...) {
                try {
                    Log::Lock lock(LogPriority::Error);
                    lock.logStreamLine() << "Emailer failed to revert Internet back to original settings! Ignored."
                                         << std::endl;
                } catch (...) {
                }
            }
        }
    } revert{inet, inetCfg, kept};

    const std::string body = body_.str();
    EmailRequest request(*emailCfg_, kSubject, body);
    if (limits_)
        request.setLimits(*limits_);
    request.make();
    Log::Lock lock(LogPriority::Info);
    lock.logStreamLine() << "Notification email sent with body:\n" << body << std::endl;
}

} // namespace Inet
