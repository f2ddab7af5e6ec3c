/*
 * Plays the server side of an SMTP session, one command line at a time, and appends each finished
 * message to the simulator's mail list. serveSmtp owns the stream and a deadline, session runs the
 * command loop, and SmtpStream hides whether bytes pass in plain or through TLS. A failed read, a
 * broken limit or the deadline surfaces as an exception that ends the session. The simulator's
 * mutex guards the transcript and the mail list; it is held for the append alone, never across a
 * co_await.
 */
#include "tools/vlopsim/OpSimImpl.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/beast/core/detail/base64.hpp>

namespace vlopsim {

namespace {

// A line that reaches this size without its CRLF makes the read fail, which ends the session.
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;
// Covers the whole session, not one command: the timer is set once and no command extends it.
constexpr auto kSessionTimeout = std::chrono::seconds(60);

// decoded_size is an upper bound, so the string is cut to what was written. Decoding stops at the
// first invalid character and keeps what came before it; no error is raised.
std::string decodeBase64(const std::string& text)
{
    namespace b64 = boost::beast::detail::base64;
    std::string out(b64::decoded_size(text.size()), '\0');
    const auto result = b64::decode(out.data(), text.data(), text.size());
    out.resize(result.first);
    return out;
}

// "<bob> SIZE=9" gives "bob" and "<>" an empty address; text without a full pair of brackets comes
// back unchanged. The search for '>' starts at the '<', so a stray one before it does no harm.
std::string angleAddress(const std::string& arg)
{
    const auto open = arg.find('<');
    const auto close = arg.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return arg;
    return arg.substr(open + 1, close - open - 1);
}

// The session's byte stream: plain until STARTTLS, then TLS over the same socket.
class SmtpStream {
public:
    SmtpStream(tcp::socket socket, asio::ssl::context* tls) : socket_(std::move(socket)), tlsContext_(tls) {}

    asio::awaitable<std::string> readLine()
    {
        std::size_t n;
        if (tls_)
            n = co_await asio::async_read_until(*tls_, asio::dynamic_buffer(in_, kMaxLine), "\r\n",
                                                asio::use_awaitable);
        else
            n = co_await asio::async_read_until(socket_, asio::dynamic_buffer(in_, kMaxLine), "\r\n",
                                                asio::use_awaitable);
        // The read may bring in more than one line; n counts only up to and including the first
        // CRLF, and the rest waits in in_ for the next call. For "NOOP\r\n" n is 6: four
        // characters are returned, six removed.
        std::string line = in_.substr(0, n - 2);
        in_.erase(0, n);
        co_return line;
    }

    asio::awaitable<void> write(const std::string& text)
    {
        if (tls_)
            co_await asio::async_write(*tls_, asio::buffer(text), asio::use_awaitable);
        else
            co_await asio::async_write(socket_, asio::buffer(text), asio::use_awaitable);
    }

    asio::awaitable<void> startTls()
    {
        in_.clear();  // nothing sent before the handshake may be taken as protected
        tls_.emplace(socket_, *tlsContext_);
        co_await tls_->async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    }

    bool secure() const { return tls_.has_value(); }
    bool canStartTls() const { return tlsContext_ && !tls_; }
    tcp::socket& socket() { return socket_; }

private:
    tcp::socket socket_;
    asio::ssl::context* tlsContext_;
    // Refers to socket_, so it is declared after it to be destroyed first, and the object must
    // stay where it is once TLS has started.
    std::optional<asio::ssl::stream<tcp::socket&>> tls_;
    std::string in_;
};

asio::awaitable<void> session(OpSim::Impl& sim, SmtpStream& stream)
{
    // Without a configured user, mail is taken from anyone.
    const bool needAuth = !sim.options.smtpUser.empty();
    const bool offerTls = sim.options.smtpStartTls && sim.tls;
    std::string authUser;
    MailRecord mail;
    co_await stream.write("220 vlopsim ESMTP\r\n");
    for (;;) {
        const std::string line = co_await stream.readLine();
        {
            // Only lines read at the top of the loop are recorded; those read inside an AUTH
            // exchange or after DATA are not.
            std::lock_guard<std::mutex> lock(sim.mutex);
            sim.smtpTranscript += line + "\r\n";
        }
        // Only the command is matched in upper case. Arguments are cut from `line`, because base64
        // and addresses must keep their case.
        const std::string upper = boost::algorithm::to_upper_copy(line);
        if (boost::starts_with(upper, "EHLO") || boost::starts_with(upper, "HELO")) {
            std::string reply = "250-vlopsim\r\n";
            if (offerTls && stream.canStartTls())
                reply += "250-STARTTLS\r\n";
            reply += "250 AUTH PLAIN LOGIN\r\n";
            co_await stream.write(reply);
        } else if (upper == "STARTTLS" && offerTls && stream.canStartTls()) {
            // This reply still goes out in plain text: the client waits for it before it starts
            // the handshake.
            co_await stream.write("220 Go ahead\r\n");
            co_await stream.startTls();
        } else if (boost::starts_with(upper, "AUTH PLAIN")) {
            // "AUTH PLAIN " is 11 characters long. When nothing follows, an empty challenge asks
            // for the credentials on the next line.
            std::string arg = line.size() > 11 ? line.substr(11) : std::string();
            if (arg.empty()) {
                co_await stream.write("334 \r\n");
                arg = co_await stream.readLine();
            }
            const std::string decoded = decodeBase64(arg);  // authzid \0 user \0 pass
            // For "\0bob\0pw" first is 0 and second is 4, which gives user "bob" and password
            // "pw". With fewer than two zero bytes both stay empty.
            const auto first = decoded.find('\0');
            const auto second = first == std::string::npos ? first : decoded.find('\0', first + 1);
            const std::string user = second == std::string::npos ? "" : decoded.substr(first + 1, second - first - 1);
            const std::string pass = second == std::string::npos ? "" : decoded.substr(second + 1);
            const bool ok = user == sim.options.smtpUser && pass == sim.options.smtpPass;
            // A failed attempt also drops an earlier successful login.
            authUser = ok ? user : "";
            co_await stream.write(ok ? "235 Authenticated\r\n" : "535 Authentication failed\r\n");
        } else if (boost::starts_with(upper, "AUTH LOGIN")) {
            co_await stream.write("334 VXNlcm5hbWU6\r\n");
            const std::string user = decodeBase64(co_await stream.readLine());
            co_await stream.write("334 UGFzc3dvcmQ6\r\n");
            const std::string pass = decodeBase64(co_await stream.readLine());
            const bool ok = user == sim.options.smtpUser && pass == sim.options.smtpPass;
            authUser = ok ? user : "";
            co_await stream.write(ok ? "235 Authenticated\r\n" : "535 Authentication failed\r\n");
        } else if (boost::starts_with(upper, "MAIL FROM:")) {
            if (needAuth && authUser.empty()) {
                co_await stream.write("530 Authentication required\r\n");
                continue;
            }
            // A new sender starts a new record, so recipients and text of the previous message do
            // not carry over.
            mail = MailRecord{};
            mail.from = angleAddress(line.substr(10));
            co_await stream.write("250 OK\r\n");
        } else if (boost::starts_with(upper, "RCPT TO:")) {
            mail.recipients.push_back(angleAddress(line.substr(8)));
            co_await stream.write("250 OK\r\n");
        } else if (upper == "DATA") {
            co_await stream.write("354 End data with <CR><LF>.<CR><LF>\r\n");
            for (;;) {
                std::string data = co_await stream.readLine();
                if (data == ".")
                    break;
                // A client doubles a dot that begins a line, so that text cannot be mistaken for
                // the end mark: "..x" is stored as ".x".
                if (!data.empty() && data[0] == '.')
                    data.erase(0, 1);
                // Checked before appending; the exception ends the session without a reply, and
                // the message is not stored.
                if (mail.data.size() + data.size() > kMaxMessage)
                    throw std::runtime_error("message too large");
                mail.data += data + "\r\n";
            }
            mail.authUser = authUser;
            mail.tls = stream.secure();
            {
                std::lock_guard<std::mutex> lock(sim.mutex);
                // Stored before the reply, so a client that has read "250 Queued" can count on the
                // mail being in the list.
                sim.mails.push_back(mail);
            }
            co_await stream.write("250 Queued\r\n");
        } else if (upper == "RSET" || upper == "NOOP") {
            co_await stream.write("250 OK\r\n");
        } else if (upper == "QUIT") {
            co_await stream.write("221 Bye\r\n");
            co_return;
        } else {
            co_await stream.write("502 Command not implemented\r\n");
        }
    }
}

} // namespace

asio::awaitable<void> serveSmtp(OpSim::Impl& sim, tcp::socket socket)
{
    SmtpStream stream(std::move(socket), sim.tls ? &*sim.tls : nullptr);
    asio::steady_timer deadline(stream.socket().get_executor());
    deadline.expires_after(kSessionTimeout);
    // Closing the socket makes the pending read or write fail, and that exception gets session out
    // of its wait.
    deadline.async_wait([&stream](const boost::system::error_code& ec) {
        if (!ec) {
            boost::system::error_code ignored;
            stream.socket().close(ignored);
        }
    });
    try {
        co_await session(sim, stream);
    } catch (const std::exception&) {
        // The client went away or broke the protocol: the session ends.
    }
    deadline.cancel();
}

} // namespace vlopsim
