// sway's IPC: each message is "i3-ipc", the payload's length and the message type (both 32-bit,
// in the machine's byte order), then the payload; replies come in the same frame.
#include "tests/support/sway_ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/support/harness_error.h"

namespace e2e {

namespace {
// An array without a closing zero, so that sizeof is the 6 bytes that go on the wire and a header
// is 14.
constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr unsigned runCommand = 0, getOutputs = 3, getTree = 4, getInputs = 100;

// A stream socket may take only part of the data, so the loop goes on from where the last write
// stopped; a call interrupted by a signal is repeated.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw HarnessError(std::string("writing to sway's IPC socket: ") + std::strerror(errno));
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Returns only with exactly `size` bytes, which keeps the next read at the start of a frame. End
// of stream (0) and a read error throw alike.
void readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw HarnessError("sway's IPC socket closed in the middle of a reply");
    data += got;
    size -= static_cast<std::size_t>(got);
  }
}
}  // namespace

SwayIpc::SwayIpc() {
  const char* path = std::getenv("SWAYSOCK");
  if (!path || !*path) throw HarnessError("SWAYSOCK is not set (run the test under tests/with-sway.sh)");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the closing zero that strcpy writes, hence >= and not >.
  if (std::strlen(path) >= sizeof(address.sun_path)) throw HarnessError(std::string("SWAYSOCK is too long: ") + path);
  std::strcpy(address.sun_path, path);
  // Close-on-exec keeps the socket out of the programs that the test starts.
  socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0 || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // The reason is saved before close, which may overwrite errno. The socket is closed here
    // because the destructor does not run for a constructor that throws.
    const std::string why = std::strerror(errno);
    if (socket_ >= 0) ::close(socket_);
    throw HarnessError("cannot connect to sway's IPC socket " + std::string(path) + ": " + why);
  }
}

SwayIpc::~SwayIpc() { ::close(socket_); }

// Sends one message and blocks until its reply is read whole, so replies cannot get mixed up
// between calls. "create_output" (13 bytes) goes out as a frame of 27.
nlohmann::json SwayIpc::request(unsigned type, const std::string& payload) {
  char header[sizeof(magic) + 8];
  std::memcpy(header, magic, sizeof(magic));
  const auto length = static_cast<std::uint32_t>(payload.size());
  const auto kind = static_cast<std::uint32_t>(type);
  // Copied bytewise, since offset 6 is not aligned for a 32-bit integer.
  std::memcpy(header + sizeof(magic), &length, 4);
  std::memcpy(header + sizeof(magic) + 4, &kind, 4);
  writeAll(socket_, header, sizeof(header));
  writeAll(socket_, payload.data(), payload.size());

  readAll(socket_, header, sizeof(header));
  std::uint32_t replyLength = 0, replyType = 0;
  std::memcpy(&replyLength, header + sizeof(magic), 4);
  std::memcpy(&replyType, header + sizeof(magic) + 4, 4);
  // A reply repeats the type of its request; a mismatch means the stream is out of step, and the
  // length just read is then not used.
  if (std::memcmp(header, magic, sizeof(magic)) != 0 || replyType != type) {
    throw HarnessError("sway's IPC socket answered with something else than the reply to message " +
                       std::to_string(type));
  }
  std::string reply(replyLength, '\0');
  readAll(socket_, reply.data(), reply.size());
  return nlohmann::json::parse(reply);
}

void SwayIpc::run(const std::string& command) {
  const nlohmann::json results = request(runCommand, command);
  // One result for each command in the string: "focus output A, workspace 2" gives two. The first
  // failure throws, though the parts before it have already taken effect.
  for (const nlohmann::json& result : results) {
    if (!result.value("success", false)) {
      throw HarnessError("sway refused '" + command + "': " + result.value("error", std::string("no reason given")));
    }
  }
}

nlohmann::json SwayIpc::tree() { return request(getTree, ""); }
nlohmann::json SwayIpc::outputs() { return request(getOutputs, ""); }
nlohmann::json SwayIpc::inputs() { return request(getInputs, ""); }

}  // namespace e2e
