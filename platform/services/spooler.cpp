// Services layer: text files, file names, the command interpreter and the printer, over the
// terminal. The print spooler through its client library. The library is opened only in a process
// made for the one question or job, so that a program that never uses a queue never loads it, and a
// spooler that does not answer holds up nothing but that process.
#include "services/spooler.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/cp437.h"
#include "core/printerstatus.h"

namespace platform {

namespace {

constexpr int status_bound_ms = 2000;
// How long a job's connection may go without a byte from the spooler, or
// without taking one, before the job has failed: a spooler answers a
// request at once, and one that has not for so long has hung.
constexpr int answer_bound_ms = 10000;
constexpr int lpttimeout = 0x01;

// The library's functions this file calls, found when it is opened.
struct CupsLibrary {
  decltype(&cupsGetNamedDest) get_named_dest = nullptr;
  decltype(&cupsGetOption) get_option = nullptr;
  decltype(&cupsFreeDests) free_dests = nullptr;
  decltype(&cupsCreateJob) create_job = nullptr;
  decltype(&cupsStartDocument) start_document = nullptr;
  decltype(&cupsWriteRequestData) write_request_data = nullptr;
  decltype(&cupsLastErrorString) last_error_string = nullptr;
  decltype(&cupsLastError) last_error = nullptr;
  decltype(&cupsGetJobs2) get_jobs = nullptr;
  decltype(&cupsFreeJobs) free_jobs = nullptr;
  decltype(&cupsServer) server = nullptr;
  decltype(&ippPort) port = nullptr;
  decltype(&cupsEncryption) encryption = nullptr;
  decltype(&httpConnect2) connect = nullptr;
  decltype(&httpSetTimeout) set_timeout = nullptr;
  decltype(&httpError) error = nullptr;
  decltype(&cupsGetResponse) get_response = nullptr;
  decltype(&ippGetStatusCode) status_code = nullptr;
  decltype(&ippDelete) delete_ipp = nullptr;
  decltype(&cupsCancelJob2) cancel_job = nullptr;
};

template <typename F>
bool find(void *library, const char *name, F &function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

bool open_cups(CupsLibrary &cups) {
  void *library = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  return library && find(library, "cupsGetNamedDest", cups.get_named_dest) &&
         find(library, "cupsGetOption", cups.get_option) &&
         find(library, "cupsFreeDests", cups.free_dests) &&
         find(library, "cupsCreateJob", cups.create_job) &&
         find(library, "cupsStartDocument", cups.start_document) &&
         find(library, "cupsWriteRequestData", cups.write_request_data) &&
         find(library, "cupsLastErrorString", cups.last_error_string) &&
         find(library, "cupsLastError", cups.last_error) &&
         find(library, "cupsGetJobs2", cups.get_jobs) &&
         find(library, "cupsFreeJobs", cups.free_jobs) &&
         find(library, "cupsServer", cups.server) && find(library, "ippPort", cups.port) &&
         find(library, "cupsEncryption", cups.encryption) &&
         find(library, "httpConnect2", cups.connect) &&
         find(library, "httpSetTimeout", cups.set_timeout) &&
         find(library, "httpError", cups.error) &&
         find(library, "cupsGetResponse", cups.get_response) &&
         find(library, "ippGetStatusCode", cups.status_code) &&
         find(library, "ippDelete", cups.delete_ipp) &&
         find(library, "cupsCancelJob2", cups.cancel_job);
}

const char *option(const CupsLibrary &cups, const cups_dest_t *dest, const char *name) {
  return cups.get_option(name, dest->num_options, dest->options);
}

cups_dest_t *find_dest(const CupsLibrary &cups, const std::string &queue,
                       http_t *http = CUPS_HTTP_DEFAULT) {
  return cups.get_named_dest(http, queue.empty() ? nullptr : queue.c_str(), nullptr);
}

int queue_status(const CupsLibrary &cups, const std::string &queue) {
  cups_dest_t *dest = find_dest(cups, queue);
  if (!dest) return lpttimeout;
  const char *state = option(cups, dest, "printer-state");
  const char *accepting = option(cups, dest, "printer-is-accepting-jobs");
  const char *reasons = option(cups, dest, "printer-state-reasons");
  int status = spooler_bios_status(state ? std::atoi(state) : 0,
                                   !accepting || std::strcmp(accepting, "false") != 0,
                                   reasons ? reasons : "");
  cups.free_dests(1, dest);
  return status;
}

// What became of the program's jobs: a byte each, the job's state, or
// completed for a job the spooler no longer knows.
std::string job_states(const CupsLibrary &cups, const std::vector<int> &ids) {
  std::string states(ids.size(), static_cast<char>(IPP_JSTATE_COMPLETED));
  if (ids.empty()) return states;
  cups_job_t *jobs = nullptr;
  int count = cups.get_jobs(CUPS_HTTP_DEFAULT, &jobs, nullptr, 1, CUPS_WHICHJOBS_ALL);
  if (count < 0) return std::string(ids.size(), static_cast<char>(IPP_JSTATE_PENDING));
  for (int j = 0; j < count; ++j)
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (jobs[j].id == ids[i]) states[i] = static_cast<char>(jobs[j].state);
  cups.free_jobs(count, jobs);
  return states;
}

// Run in the asking process's child: the status byte, then the states.
std::string ask_status(const std::string &queue, const std::vector<int> &ids) {
  CupsLibrary cups;
  if (!open_cups(cups)) return std::string(1, lpttimeout);
  std::string states = job_states(cups, ids);
  return std::string(1, static_cast<char>(queue_status(cups, queue))) + states;
}

// A queue without a driver has no printer commands and takes the bytes as
// they are; one with a driver (a PPD, a driverless printer) makes pages of
// them.
bool has_driver(const CupsLibrary &cups, const cups_dest_t *dest) {
  const char *model = option(cups, dest, "printer-make-and-model");
  if (model && std::strcmp(model, "Local Raw Printer") == 0) return false;
  return option(cups, dest, "printer-commands") != nullptr;
}

bool read_all(int input, std::string &bytes) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(input, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

int fail(const std::string &why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

// A silence on the job's connection is its end.
int give_up(http_t *, void *) { return 0; }

// The job's own connection to the spooler, bounded as a job's silence is.
http_t *connect_job(const CupsLibrary &cups) {
  http_t *http = cups.connect(cups.server(), cups.port(), nullptr, AF_UNSPEC, cups.encryption(), 1,
                              answer_bound_ms, nullptr);
  if (http) cups.set_timeout(http, answer_bound_ms / 1000.0, give_up, nullptr);
  return http;
}

// Why a step of the job failed: the spooler's words, or for an answer that
// never came, which leaves the library's last error at the success of the
// request before, what became of the connection.
std::string job_failure(const CupsLibrary &cups, http_t *http) {
  if (cups.last_error() > IPP_STATUS_OK_EVENTS_COMPLETE) return cups.last_error_string();
  int error = cups.error(http);
  return std::string("the print spooler did not answer the job") +
         (error ? std::string(": ") + std::strerror(error) : "");
}

// A job made whose document did not arrive is cancelled, on a connection
// of its own, bounded as the job's: the spooler would else hold it, empty,
// in front of the queue's next jobs.
void cancel_empty_job(const CupsLibrary &cups, const std::string &name, int job) {
  http_t *http = connect_job(cups);
  if (!http) return;
  cups.cancel_job(http, name.c_str(), job, 0);
}

// Only the spooler's own answer of success to the job's document delivers
// the job.
bool document_taken(const CupsLibrary &cups, http_t *http, const std::string &name) {
  ipp_t *response = cups.get_response(http, ("/printers/" + name).c_str());
  if (!response) return false;
  ipp_status_t status = cups.status_code(response);
  cups.delete_ipp(response);
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The asking child is a copy of the program: it must neither run the
// program's signal handlers, which would set its terminal back, nor let
// the library ask for a password on that terminal.
void leave_program() {
  ::setsid();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plain, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

std::string spooler_text(const std::string &bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      text += c;
    else
      text += cp437_utf8(byte);
  }
  return text;
}

int spooler_status(const std::string &queue, const std::vector<int> &jobs,
                   std::vector<int> &aborted, std::vector<int> &ended) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return lpttimeout;
  pid_t asker = ::fork();
  if (asker < 0) {
    ::close(answer[0]);
    ::close(answer[1]);
    return lpttimeout;
  }
  if (asker == 0) {
    ::close(answer[0]);
    leave_program();
    std::string said = ask_status(queue, jobs);
    [[maybe_unused]] ssize_t ignored = ::write(answer[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  pollfd p{answer[0], POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, status_bound_ms)) < 0 && errno == EINTR) {
  }
  std::string said(1 + jobs.size(), '\0');
  std::size_t got = 0;
  // The answer is one short write: it comes whole or not at all.
  if (ready > 0) {
    ssize_t n = ::read(answer[0], said.data(), said.size());
    if (n > 0) got = static_cast<std::size_t>(n);
  }
  ::close(answer[0]);
  int status = got > 0 ? static_cast<unsigned char>(said[0]) : lpttimeout;
  for (std::size_t i = 0; got == said.size() && i < jobs.size(); ++i) {
    int state = static_cast<unsigned char>(said[1 + i]);
    if (state == IPP_JSTATE_ABORTED) aborted.push_back(jobs[i]);
    if (state >= IPP_JSTATE_CANCELED) ended.push_back(jobs[i]);
  }
  ::kill(asker, SIGKILL);
  while (::waitpid(asker, nullptr, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int spooler_print(const std::string &queue, const std::string &title, int input, int report) {
  std::string bytes;
  if (!read_all(input, bytes))
    return fail(std::string("the job could not be read: ") + std::strerror(errno));
  CupsLibrary cups;
  if (!open_cups(cups))
    return fail("the print spooler's library (libcups.so.2) could not be loaded");
  http_t *http = connect_job(cups);
  if (!http)
    return fail(std::string("the print spooler could not be reached: ") + std::strerror(errno));
  cups_dest_t *dest = find_dest(cups, queue, http);
  if (!dest) return fail(queue.empty() ? "no default printer" : "no printer queue named " + queue);
  std::string name = dest->name;
  bool driver = has_driver(cups, dest);
  cups.free_dests(1, dest);
  if (driver) bytes = spooler_text(bytes);
  const char *format = driver ? "text/plain;charset=utf-8" : CUPS_FORMAT_RAW;
  int job = cups.create_job(http, name.c_str(), title.c_str(), 0, nullptr);
  if (job <= 0) return fail(name + ": " + job_failure(cups, http));
  if (cups.start_document(http, name.c_str(), job, title.c_str(), format, 1) !=
          HTTP_STATUS_CONTINUE ||
      cups.write_request_data(http, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE ||
      !document_taken(cups, http, name)) {
    std::string why = job_failure(cups, http);
    cancel_empty_job(cups, name, job);
    return fail(name + ": " + why);
  }
  std::string number = std::to_string(job);
  [[maybe_unused]] ssize_t ignored = ::write(report, number.data(), number.size());
  return 0;
}

}  // namespace platform
