// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary in a real window: a private Xvfb display, the game started in a
// temporary working directory, keys sent with xdotool and the window read back
// with Xlib.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hang_watch.h"
#include "permission_obstacle.h"

// Whether `done` comes true within the time, asked every `stepMs`.
template <class Done>
bool within(double seconds, int stepMs, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

class RealGame {
  public:
    // `screen` is the size of the display, as Xvfb takes it; `xvfbArgs` go to
    // Xvfb as well (such as "-extension MIT-SHM", a display without shared memory).
    explicit RealGame(const std::string& screen = "1600x1200",
                      const std::vector<std::string>& xvfbArgs = {}) {
        char tmpl[] = "/tmp/zuzu-window-XXXXXX";
        dir = mkdtemp(tmpl);
        startXvfb(screen, xvfbArgs);
    }
    ~RealGame() {
        if (game_ > 0) {
            kill(game_, SIGKILL);
            waitpid(game_, nullptr, 0);
            unwatchProcess(game_);
        }
        stopReading_.store(true);
        if (reader_.joinable()) reader_.join();
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        if (display_) XCloseDisplay(display_);
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            if (!reaped(xvfb_, 5)) {
                kill(xvfb_, SIGKILL);
                waitpid(xvfb_, nullptr, 0);
            }
            unwatchProcess(xvfb_);
        }
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all(dir.parent_path() / (dir.filename().string() + ".out"));
    }

    bool ready() const { return display_ != nullptr; }

    // Beside the game's directory: its output, its settings and whatever a test keeps there.
    std::filesystem::path outDir() const {
        return dir.parent_path() / (dir.filename().string() + ".out");
    }

    // The game's standard output and error go to files outside its directory,
    // or, with `terminal`, all three of its standard streams to a pseudo-terminal.
    // `env` entries NAME=VALUE are set, a bare NAME is removed; ZUZU_SCALE is 1
    // unless they say otherwise. With `obeyFileModes` the game writes only where
    // an ordinary user could, even when the tests run as root.
    void start(const std::vector<std::string>& args = {}, std::vector<std::string> env = {},
               bool terminal = false, bool obeyFileModes = false) {
        if (terminal) {
            openpty(&master_, &slave_, nullptr, nullptr, nullptr);
            tcgetattr(slave_, &modeBefore);
        }
        const std::filesystem::path outDir = this->outDir();
        std::filesystem::create_directories(outDir);
        // The player's settings file goes here, never to the home of whoever runs the tests.
        configDir = outDir / "config";
        std::filesystem::create_directories(configDir);
        outFile_ = outDir / "stdout.txt";
        errFile_ = outDir / "stderr.txt";
        game_ = fork();
        if (game_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that died
            if (chdir(dir.c_str()) != 0) _exit(127);
            if (terminal) {
                setsid();
                ioctl(slave_, TIOCSCTTY, 0);
                dup2(slave_, 0);
                dup2(slave_, 1);
                dup2(slave_, 2);
                close(master_);
            } else {
                int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                int in = open("/dev/null", O_RDONLY);
                dup2(in, 0);
                dup2(out, 1);
                dup2(err, 2);
            }
            if (obeyFileModes && !writesObeyFileModes()) {
                std::fputs("cannot give up root's overrides of file modes\n", stderr);
                _exit(126);
            }
            setenv("DISPLAY", displayName.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ZUZU_SCALE", "1", 1);
            // A game started away from its courses plays in the data folder: never the
            // real one of whoever runs the tests.
            setenv("HOME", (outDir / "home").c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
            for (const std::string& e : env) {
                if (e.find('=') == std::string::npos)
                    unsetenv(e.c_str());
                else
                    putenv(strdup(e.c_str()));
            }
            std::vector<const char*> argv{binary.c_str()};
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        watchProcess(game_);
        if (terminal) {
            reader_ = std::thread([this] {
                char buf[512];
                while (!stopReading_.load()) {
                    pollfd p{master_, POLLIN, 0};
                    if (poll(&p, 1, 50) <= 0) continue;
                    ssize_t n = read(master_, buf, sizeof buf);
                    if (n <= 0) break;
                    std::lock_guard lock(terminalMutex_);
                    terminalText_.append(buf, static_cast<size_t>(n));
                }
            });
        }
    }

    // What the game wrote to its terminal so far.
    std::string terminalText() {
        std::lock_guard lock(terminalMutex_);
        return terminalText_;
    }
    bool waitForTerminalText(const std::string& text, double seconds = 10) {
        return within(seconds, 20, [&] { return terminalText().find(text) != std::string::npos; });
    }
    // The terminal's mode now, to compare with `modeBefore`.
    termios terminalMode() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    termios modeBefore{};

    // The game's window, once it is mapped; 0 if it never shows within the time.
    Window waitForWindow(double seconds = 10) {
        const bool shown = within(seconds, 50, [&] {
            const std::string id = xdotool("search --name '^ZUZU II$' 2>/dev/null | head -n 1");
            if (id.empty()) return false;
            window_ = static_cast<Window>(std::stoul(id));
            XWindowAttributes a;
            return XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable;
        });
        return shown ? window_ : 0;
    }

    // The window's inside, as the game asked for it; 0 x 0 without a window.
    std::pair<int, int> windowSize() {
        XWindowAttributes a;
        if (!window_ || !XGetWindowAttributes(display_, window_, &a)) return {0, 0};
        return {a.width, a.height};
    }

    void focus() { xdotool("windowfocus --sync " + std::to_string(window_)); }

    void keys(const std::string& names) {
        xdotool("windowfocus --sync " + std::to_string(window_) + " key --delay 60 " + names);
    }

    // A key held down until keyUp: the race sees a held key only between the two.
    void keyDown(const std::string& name) {
        xdotool("windowfocus --sync " + std::to_string(window_) + " keydown " + name);
    }
    void keyUp(const std::string& name) {
        xdotool("windowfocus --sync " + std::to_string(window_) + " keyup " + name);
    }

    // Exit code, or -1 if the game did not end within the time.
    int waitForExit(double seconds = 10) {
        int status = 0;
        if (!within(seconds, 20, [&] { return waitpid(game_, &status, WNOHANG) == game_; }))
            return -1;
        unwatchProcess(game_);
        game_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void signal(int sig) { kill(game_, sig); }

    // Whether the child ended within the time (and is reaped).
    static bool reaped(pid_t pid, double seconds) {
        return within(seconds, 10, [&] { return waitpid(pid, nullptr, WNOHANG) == pid; });
    }

    // What a window manager's close button sends.
    void closeWindow() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window_, False, NoEventMask, &e);
        XFlush(display_);
    }

    // The window's pixel as 0xRRGGBB.
    uint32_t pixel(int x, int y) {
        XImage* img = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xFFFFFFFF;
        const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

    // Waits until the rectangle of the window shows at least `least` pixels of the
    // colour; false if it never does within the time.
    bool waitForPixels(int x, int y, int w, int h, uint32_t rgb, int least = 1,
                       double seconds = 15) {
        return within(seconds, 30, [&] { return count(x, y, w, h, rgb) >= least; });
    }

    // Waits until a rectangle of the window is exactly `want` (grab's order);
    // false if it never is within the time.
    bool waitForPicture(int x, int y, int w, int h, const std::vector<uint32_t>& want,
                        double seconds = 10) {
        return within(seconds, 50, [&] { return grab(x, y, w, h) == want; });
    }

    // The screens the game shows, told apart by a text of each.
    // The menu whole: its title, drawn first, and the last row of its score
    // table, drawn last (a key erases the table and draws it again).
    bool waitForMenu() {
        return waitForPixels(195, 11, 224, 16, 0xFFFFFF, 50) &&
               waitForPixels(500, 290, 24, 8, 0xFFFFFF, 1);
    }
    bool waitForSoundQuestion() { return waitForPixels(150, 220, 320, 8, 0xFFFFFF, 50); }
    bool waitForRace() { return waitForPixels(160, 465, 56, 8, 0xFF5555, 20); }
    bool waitForNamePrompt() { return waitForPixels(150, 229, 128, 8, 0xFF5555, 20); }

    // From the start to the race of the menu's first course, without sound
    // unless the answer to the sound question is "k".
    ::testing::AssertionResult toFirstRace(const char* soundAnswer = "e") {
        if (waitForWindow() == 0)
            return ::testing::AssertionFailure() << "no window; stderr: " << output("stderr.txt");
        if (!waitForMenu()) return ::testing::AssertionFailure() << "no menu";
        keys("Return");
        if (!waitForSoundQuestion()) return ::testing::AssertionFailure() << "no sound question";
        keys(soundAnswer);
        if (!waitForRace()) return ::testing::AssertionFailure() << "no race";
        return ::testing::AssertionSuccess();
    }
    bool waitForResults() { return waitForPixels(100, 400, 416, 8, 0xFFFF55, 50); }

    // Esc held until the results show. The race looks at its held keys once a
    // frame, so a tap can come and go unseen while a busy machine holds the game
    // or the display back; a player's press is seen because it lasts.
    bool giveUpRace() {
        keyDown("Escape");
        const bool shown = waitForResults();
        keyUp("Escape");
        return shown;
    }

    // How many pixels of a rectangle of the window have the colour.
    int count(int x, int y, int w, int h, uint32_t rgb) {
        XImage* img = XGetImage(display_, window_, x, y, w, h, AllPlanes, ZPixmap);
        if (!img) return -1;
        int n = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) n += (XGetPixel(img, i, j) & 0xFFFFFF) == rgb;
        XDestroyImage(img);
        return n;
    }

    // A rectangle of the window, row by row, as 0xRRGGBB.
    std::vector<uint32_t> grab(int x, int y, int w, int h) {
        std::vector<uint32_t> out;
        XImage* img = XGetImage(display_, window_, x, y, w, h, AllPlanes, ZPixmap);
        if (!img) return out;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                out.push_back(static_cast<uint32_t>(XGetPixel(img, i, j)) & 0xFFFFFF);
        XDestroyImage(img);
        return out;
    }

    std::string output(const char* name = "stdout.txt") const {
        std::ifstream in(std::string(name) == "stdout.txt" ? outFile_ : errFile_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // xdotool, given at most 20 s: waiting for a focus that never comes, it
    // gives up only after 15.
    std::string xdotool(const std::string& args) const {
        return run("timeout -k 2 20 xdotool " + args);
    }

    std::string run(const std::string& cmd) const {
        std::string full = "DISPLAY=" + displayName + " " + cmd;
        std::string out;
        if (FILE* p = popen(full.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    std::filesystem::path dir;
    std::filesystem::path configDir;  // XDG_CONFIG_HOME of the game
    std::string binary = ZUZU_BINARY_DIR "/zuzu";
    std::string displayName;

  private:
    void startXvfb(const std::string& screen, const std::vector<std::string>& extra) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const std::string geometry = screen + "x24";
        std::vector<const char*> argv{"Xvfb", "-displayfd",     fd.c_str(),  "-screen",
                                      "0",    geometry.c_str(), "-nolisten", "tcp"};
        for (const std::string& a : extra) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        xvfb_ = fork();
        if (xvfb_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        watchProcess(xvfb_);
        // Xvfb names its display once it listens; one that never does within
        // the time is no display.
        std::string number;
        bool named = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!named && std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) == 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n')
                named = !number.empty();
            else
                number += c;
        }
        close(fds[0]);
        if (!named) return;
        displayName = ":" + number;
        display_ = XOpenDisplay(displayName.c_str());
    }

    std::filesystem::path outFile_, errFile_;
    int master_ = -1, slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stopReading_{false};
    std::mutex terminalMutex_;
    std::string terminalText_;
    pid_t xvfb_ = 0;
    pid_t game_ = 0;
    Display* display_ = nullptr;
    Window window_ = 0;
};
