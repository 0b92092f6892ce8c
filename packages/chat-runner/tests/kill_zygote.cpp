/*
 * Forks one helper process when it is constructed and has that process fork, and later wait for,
 * the children. Starting and reaping are both a fixed-size request over a socket pair answered by
 * one reply; a start request also carries the write end of the child's report pipe. Replies name
 * no request, so calls must not overlap: a second caller could read the first one's answer.
 * Closing the test's end of the socket ends the helper's loop, and the helper then kills and waits
 * for the children it still holds.
 */
#include "kill_zygote.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tarno::chat_runner::testing {
namespace {

enum class Op : std::uint32_t { Start, Reap };
struct Request {
  Op op;
  std::uint32_t round;
  pid_t pid;
};
struct Reply {
  pid_t pid;
  int status;
};

std::string system_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool send_request(int socket, const Request& request, int fd) {
  iovec data{const_cast<Request*>(&request), sizeof request};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  // MSG_NOSIGNAL makes a zygote that has gone a failed send; SIGPIPE would by default end the test
  // process.
  return ::sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request);
}

// The request and the descriptor sent with it (-1 if none); false at the end of the stream.
bool receive_request(int socket, Request& request, int& fd) {
  iovec data{&request, sizeof request};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  do got = ::recvmsg(socket, &message, 0);
  while (got < 0 && errno == EINTR);
  // SOCK_SEQPACKET keeps message boundaries, so another size is the end of the stream or an error,
  // not a part to be continued.
  if (got != static_cast<ssize_t>(sizeof request)) return false;
  fd = -1;
  if (const cmsghdr* header = CMSG_FIRSTHDR(&message);
      header != nullptr && header->cmsg_type == SCM_RIGHTS)
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return true;
}

// The zygote's loop: it allocates nothing, so the pages its children share with it stay shared
// only with them.
[[noreturn]] void serve(int socket, const KillZygote::Child& child) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Children not yet reaped. With 256 held, another start falls to the last branch, which closes
  // the descriptor and answers pid -1.
  std::array<pid_t, 256> live{};
  std::size_t count = 0;
  Request request{};
  int fd = -1;
  while (receive_request(socket, request, fd)) {
    Reply reply{-1, 0};
    if (request.op == Op::Start && fd >= 0 && count < live.size()) {
      reply.pid = ::fork();
      if (reply.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(socket);
        child(request.round, fd);
        ::_exit(0);
      }
      ::close(fd);
      if (reply.pid > 0) live[count++] = reply.pid;
    } else if (request.op == Op::Reap) {
      for (std::size_t i = 0; i < count; ++i)
        if (live[i] == request.pid) {
          // Sends no signal and blocks until the child ends, so the caller must have killed it
          // first.
          while ((reply.pid = ::waitpid(request.pid, &reply.status, 0)) < 0 && errno == EINTR) {
          }
          // The last entry fills the gap: reaping 7 from {7, 8, 9} leaves {9, 8}.
          live[i] = live[--count];
          break;
        }
    } else if (fd >= 0) {
      ::close(fd);
    }
    if (::send(socket, &reply, sizeof reply, MSG_NOSIGNAL) != sizeof reply) break;
  }
  // The test ended, perhaps early: no child outlives it.
  for (std::size_t i = 0; i < count; ++i) {
    ::kill(live[i], SIGKILL);
    ::waitpid(live[i], nullptr, 0);
  }
  ::_exit(0);
}

}  // namespace

KillZygote::KillZygote(Child child, const std::function<void()>& warm_up) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return;
  zygote_ = ::fork();
  if (zygote_ == 0) {
    ::close(sockets[0]);
    if (warm_up) warm_up();
    // Does not return, so the zygote cannot run on into the test's own code.
    serve(sockets[1], child);
  }
  ::close(sockets[1]);
  if (zygote_ < 0) {
    ::close(sockets[0]);
    return;
  }
  socket_ = sockets[0];
}

KillZygote::~KillZygote() {
  // Close before waiting: the zygote leaves its loop when the stream ends, and waiting first would
  // hang.
  if (socket_ >= 0) ::close(socket_);
  if (zygote_ > 0) ::waitpid(zygote_, nullptr, 0);
}

std::expected<KillZygote::Started, std::string> KillZygote::start(std::uint32_t round) {
  if (socket_ < 0) return std::unexpected("the zygote did not start");
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::unexpected(system_error("pipe"));
  // The zygote receives its own copy of the write end, so this one is closed at once. While any
  // copy stayed open here, reading the pipe would not reach end of file after the child's death.
  const bool sent = send_request(socket_, {Op::Start, round, 0}, pipe_fds[1]);
  ::close(pipe_fds[1]);
  Reply reply{};
  if (!sent || ::recv(socket_, &reply, sizeof reply, 0) != sizeof reply || reply.pid <= 0) {
    ::close(pipe_fds[0]);
    return std::unexpected(system_error("the zygote could not start a child"));
  }
  return Started{reply.pid, pipe_fds[0]};
}

std::expected<int, std::string> KillZygote::reap(pid_t pid) {
  if (socket_ < 0) return std::unexpected("the zygote did not start");
  Reply reply{};
  if (!send_request(socket_, {Op::Reap, 0, pid}, -1) ||
      ::recv(socket_, &reply, sizeof reply, 0) != sizeof reply || reply.pid != pid)
    return std::unexpected(system_error("the zygote could not wait for the child"));
  return reply.status;
}

}  // namespace tarno::chat_runner::testing
