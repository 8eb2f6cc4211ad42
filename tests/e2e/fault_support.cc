// Like the harness, this is test code that needs process and file-system
// calls.
#include "fault_support.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kaplor::e2e::fault {

namespace fs = std::filesystem;

// Builds GIFs to measure and the listing text expected for them, and wraps the system calls for
// sockets, terminals, mounts and FIFOs. MakePicture and DescriptionOf agree only when given the
// same width, height and lines. The two classes hold a resource for a scope: one a mount, the
// other a thread blocked on a FIFO, which must be let go before it can be joined.
std::string MakePicture(unsigned width, unsigned height, const std::vector<std::string>& lines, std::size_t size) {
  std::string header = "GIF89a";
  // Low byte first: a width of 300 becomes 0x2C 0x01.
  for (unsigned value : {width, height}) {
    header.push_back(static_cast<char>(value & 0xFFU));
    header.push_back(static_cast<char>((value >> 8) & 0xFFU));
  }
  header += std::string("\x80\x00\x00", 3);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // The length is passed because the literal starts with a zero byte, at which a C string would
  // end.
  std::string blocks("\x00\x21\xFE", 3);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = std::min<std::size_t>(255, text.size() - at);
    // A carriage return as a sub-block's last byte would swallow the next
    // length byte.
    if (n > 1 && text[at + n - 1] == '\r') --n;
    blocks.push_back(static_cast<char>(n));
    blocks += text.substr(at, n);
    at += n;
  }
  blocks.push_back('\0');
  // The size check also keeps the unsigned subtraction below from wrapping. With one line "Picture
  // 0" the blocks take 3 + 1 + 11 + 1 = 16 bytes, so a size of 6000 leaves 5970 of filler after
  // the 13-byte header and before the final semicolon.
  if (blocks.size() > 3499 || header.size() + blocks.size() + 1 > size) throw std::logic_error("picture too small");
  return header + std::string(size - header.size() - blocks.size() - 1, 'U') + blocks + ";";
}

std::string DescriptionOf(const std::string& name, unsigned width, unsigned height,
                          const std::vector<std::string>& lines) {
  // The size starts in column 14: "A0000.GIF" has 9 characters and gets 5 spaces. Names of 12 or
  // more get two. An empty list of lines throws at at(0).
  std::string out = name + std::string(name.size() < 12 ? 14 - name.size() : 2, ' ') + std::to_string(width) + "x" +
                    std::to_string(height) + " " + lines.at(0) + "\r\n";
  for (std::size_t k = 1; k < lines.size(); ++k) out += std::string(14, ' ') + lines[k] + "\r\n";
  return out;
}

std::vector<std::string> Tree(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    names.push_back(fs::relative(entry.path(), directory).string());
  std::sort(names.begin(), names.end());
  return names;
}

void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (fd < 0 || text.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(fd);
  if (bound != 0) throw std::runtime_error("bind failed");
}

bool InKeyMode(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios mode{};
  const bool got = tcgetattr(fd, &mode) == 0;
  close(fd);
  // Both flags must be off; either one left on gives false.
  return got && (mode.c_lflag & (ECHO | ICANON)) == 0;
}

TmpfsMount::TmpfsMount(const fs::path& directory, const std::string& size) : directory_(directory) {
  fs::create_directories(directory);
  const std::string options = "size=" + size;
  if (mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    failure_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
  }
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH lets the unmount succeed even while something still uses the directory.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

FifoOpenWatch::FifoOpenWatch(const fs::path& path) : path_(path) {
  writer_ = std::thread([this] {
    const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    // The open above returns once a reader exists, so a released_ still false here means that
    // reader was not Release().
    opened_by_other_ = !released_;
    if (fd >= 0) close(fd);
  });
}

FifoOpenWatch::~FifoOpenWatch() { Release(); }

bool FifoOpenWatch::Release() {
  // A second call, such as the destructor's after an explicit Release(), finds the thread joined
  // and just returns the stored answer.
  if (writer_.joinable()) {
    // Set before the open that wakes the writer, or the writer would count this reader as a
    // stranger.
    released_ = true;
    // Without blocking, a read-only open succeeds with or without a writer. The descriptor stays
    // open until the join so that the thread has its reader.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (fd >= 0) close(fd);
  }
  return opened_by_other_;
}

}  // namespace kaplor::e2e::fault
