#pragma once
// HTTP servers for the download tests, on 127.0.0.1 and a port the system picks:
// Python's own http.server over a folder, and a small server of ours that answers
// chosen codes, stalls, cuts a body short, redirects and sends without end. Each is
// a child process started by the test and ended (by its process id) when the
// object goes.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

class LocalHttpServer {
public:
    // python3 -m http.server over folder.
    static LocalHttpServer ForFolder(const std::string& folder) {
        return LocalHttpServer({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder});
    }
    // Our server; body is the file whose bytes it serves.
    //   /picture       200 and the body        /code/N   code N and the body
    //   /redirect      302 to /picture         /empty    200 and no bytes
    //   /cut           10 bytes of a longer announced body, then the connection closes
    //   /stall         10 bytes, then nothing for 30 seconds
    //   /slow          half the body, 0.4 seconds of quiet, the rest
    //   /endless       bytes until the client goes
    //   /trickle       a long body announced, then 3 bytes every 0.3 seconds
    //   /bytes/N       N bytes 'Z' (not the body)
    static LocalHttpServer Scripted(const std::string& bodyFile) {
        return LocalHttpServer({"python3", "-u", "-c", kScript, bodyFile});
    }

    LocalHttpServer(LocalHttpServer&& other) noexcept : pid_(other.pid_), port_(other.port_) { other.pid_ = -1; }
    LocalHttpServer(const LocalHttpServer&) = delete;
    ~LocalHttpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // 0 when the server did not start.
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    explicit LocalHttpServer(std::vector<std::string> args) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1 /* O_WRONLY */, 0);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (failed == 0) pid_ = pid;
        // The first line names the port: ours prints it alone, http.server says
        // "Serving HTTP on 127.0.0.1 port N (...".
        FILE* out = fdopen(pipeFds[0], "r");
        char line[512] = {};
        if (out != nullptr && fgets(line, sizeof line, out) != nullptr) {
            std::string text(line);
            size_t at = text.find("port ");
            port_ = std::atoi(at == std::string::npos ? text.c_str() : text.c_str() + at + 5);
        }
        if (out != nullptr) fclose(out);
        else close(pipeFds[0]);
    }

    static constexpr const char* kScript = R"PY(
import http.server, socketserver, sys, time
BODY = open(sys.argv[1], 'rb').read()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args): pass
    def reply(self, code, body, length=None):
        self.send_response(code)
        self.send_header('Content-Length', str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
    def do_GET(self):
        p = self.path
        if p == '/picture': self.reply(200, BODY)
        elif p.startswith('/code/'): self.reply(int(p[6:]), BODY)
        elif p == '/empty': self.reply(200, b'')
        elif p == '/redirect':
            self.send_response(302)
            self.send_header('Location', '/picture')
            self.send_header('Content-Length', '0')
            self.end_headers()
        elif p == '/cut':
            self.reply(200, BODY[:10], length=len(BODY))
            self.close_connection = True
        elif p == '/stall':
            self.send_response(200)
            self.send_header('Content-Length', str(len(BODY)))
            self.end_headers()
            self.wfile.write(BODY[:10])
            self.wfile.flush()
            time.sleep(30)
        elif p == '/slow':
            self.send_response(200)
            self.send_header('Content-Length', str(len(BODY)))
            self.end_headers()
            half = len(BODY) // 2
            self.wfile.write(BODY[:half])
            self.wfile.flush()
            time.sleep(0.4)
            self.wfile.write(BODY[half:])
            self.wfile.flush()
        elif p.startswith('/bytes/'): self.reply(200, b'Z' * int(p[7:]))
        elif p == '/trickle':
            self.send_response(200)
            self.send_header('Content-Length', str(1 << 20))
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b'\0\0\0')
                    self.wfile.flush()
                    time.sleep(0.3)
            except Exception: pass
            self.close_connection = True
        elif p == '/endless':
            self.send_response(200)
            self.send_header('Connection', 'close')
            self.end_headers()
            chunk = b'\0' * 65536
            try:
                while True: self.wfile.write(chunk)
            except Exception: pass
            self.close_connection = True
        else: self.reply(404, b'missing')
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

    pid_t pid_ = -1;
    int port_ = 0;
};
