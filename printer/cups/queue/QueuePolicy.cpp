/*
 * Fetches the print server's configuration, appends a named policy block when the text has none,
 * and sends the result back. installQueuePolicy runs the steps in order over one connection, and
 * one scratch file carries the text both ways, because the CUPS transfer calls work on a file
 * descriptor. Nothing is sent when the text is unchanged, and the return value tells the caller
 * which case it was. A failed connection or transfer is thrown as QueueError.
 */
#include "printer/cups/queue/QueuePolicy.h"

#include "printer/cups/queue/QueueSetup.h"

#include <cups/cups.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace vlcups {

namespace {

constexpr const char* CONFIGURATION_RESOURCE = "/admin/conf/cupsd.conf";
// Both the first line of the block that is written and the text withQueuePolicy searches for. The
// two must stay the same, or a second run would not find the block and would append another.
const std::string BLOCK_START = std::string("<Policy ") + QUEUE_POLICY_NAME + ">";
constexpr const char* BLOCK_END = "</Policy>";

// Job operations as in the server's default policy, each behind an authentication.
constexpr const char* POLICY_TEXT = R"(  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Require valid-user
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
)";

// unique_ptr does not call its deleter for null, so a connection that was never made is not
// closed.
struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// Throws instead of returning null, so callers can hand http.get() to the CUPS calls unchecked.
Connection connectToServer(std::chrono::milliseconds timeout)
{
    Connection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 static_cast<int>(timeout.count()), nullptr));
    if (!http)
        throw QueueError(std::string("cannot reach the print server ") + cupsServer() + ": " + cupsLastErrorString());
    return http;
}

// A file of a name no one else could have chosen, removed at the end.
class ScratchFile {
public:
    ScratchFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        // Only an absolute TMPDIR counts; unset, empty or relative, it gives way to /tmp. mkstemp
        // replaces the six X in place, so path_ holds the real name afterwards.
        path_ = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/vellomar-cupsd-XXXXXX";
        fd_ = ::mkstemp(path_.data());
        // A throw from the constructor means the destructor does not run, so close and unlink
        // never see an invalid descriptor.
        if (fd_ < 0)
            throw QueueError("cannot make a scratch file for the print server's configuration");
    }
    ~ScratchFile()
    {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // A copy would close the descriptor and remove the file a second time.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    int fd() const { return fd_; }

    // Rewinds first, since the download leaves the offset behind the last byte it wrote.
    std::string read() const
    {
        std::string text;
        char buffer[8192];
        ::lseek(fd_, 0, SEEK_SET);
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
    // Empties the file before writing, so no tail of the downloaded text can remain, and ends with
    // the offset back at the start, ready for the upload. A short write counts as a failure.
    void write(const std::string& text) const
    {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0 ||
            ::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::lseek(fd_, 0, SEEK_SET) != 0)
            throw QueueError("cannot write the scratch copy of the print server's configuration");
    }

private:
    std::string path_;
    int fd_ = -1;
};

std::string readConfiguration(http_t* http, const ScratchFile& file)
{
    const http_status_t status = cupsGetFd(http, CONFIGURATION_RESOURCE, file.fd());
    if (status != HTTP_STATUS_OK)
        throw QueueError(std::string("cannot read the print server's configuration (") + httpStatus(status) +
                         "; run as root or as a user the server lets administer it)");
    return file.read();
}

void writeConfiguration(http_t* http, const ScratchFile& file, const std::string& text)
{
    file.write(text);
    const http_status_t status = cupsPutFd(http, CONFIGURATION_RESOURCE, file.fd());
    // A PUT may answer "created" or plain "OK"; both mean the server took the text.
    if (status != HTTP_STATUS_CREATED && status != HTTP_STATUS_OK)
        throw QueueError(std::string("cannot write the print server's configuration (") + httpStatus(status) + ")");
}

} // namespace

std::string queuePolicyBlock()
{
    return BLOCK_START + "\n" + POLICY_TEXT + BLOCK_END + "\n";
}

std::string withQueuePolicy(const std::string& configuration)
{
    // The opening line alone decides: a block whose contents an administrator has edited is kept
    // as it is.
    if (configuration.find(BLOCK_START) != std::string::npos)
        return configuration;
    // Without this a last line "Listen 631" with no line end would become "Listen 631<Policy
    // vellomar>". Empty text gets no blank line in front of the block.
    std::string out = configuration;
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out + queuePolicyBlock();
}

bool installQueuePolicy(std::chrono::milliseconds timeout)
{
    const Connection http = connectToServer(timeout);
    const ScratchFile file;
    const std::string configuration = readConfiguration(http.get(), file);
    const std::string changed = withQueuePolicy(configuration);
    // Equal text means the block was there already. Not writing spares the server a restart, and
    // false lets addQueue skip its retries.
    if (changed == configuration)
        return false;
    writeConfiguration(http.get(), file, changed);
    return true;
}

} // namespace vlcups
