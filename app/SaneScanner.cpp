#include "app/SaneScanner.h"

#include "app/ScanMessages.h"
#include "store/core/StoreError.h"
#include "store/files/DurableFile.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace app {

namespace {

namespace messages = scanmessages;
using Clock = std::chrono::steady_clock;

// Network scanners answer slowly, but a list or a device's modes that take longer
// than this are not coming.
constexpr std::chrono::seconds kPatience(60);

std::mutex& scannerLock()
{
    static std::mutex lock;
    return lock;
}

// How a run came to no answer, in the words that end the user's message.
QString unexplained(bool late)
{
    return late ? QStringLiteral("the scanner's driver did not answer")
                : QStringLiteral("the scanner's driver stopped unexpectedly");
}

// One run of the scanner's program: its pipes, and its end, by itself or ended.
class ScannerRun {
public:
    ScannerRun(const QString& program, const QStringList& arguments, std::chrono::milliseconds grace) : grace_(grace)
    {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            cannotStart(program, errno);
        store::whole::Fd theirInput(input[0]);
        input_.reset(input[1]);
        if (::pipe2(output, O_CLOEXEC) != 0)
            cannotStart(program, errno);
        output_.reset(output[0]);
        store::whole::Fd theirOutput(output[1]);

        std::vector<QByteArray> words{QFile::encodeName(program)};
        for (const QString& a : arguments)
            words.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        // Only the two pipes go to the program: no database, backup or socket of
        // this one is left open in a process that runs the drivers.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirInput.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, theirOutput.get(), STDOUT_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int failed = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
            cannotStart(program, failed);
        }
    }
    ~ScannerRun() { end(); }
    ScannerRun(const ScannerRun&) = delete;
    ScannerRun& operator=(const ScannerRun&) = delete;

    // The program's answer, its progress handed to job on the way; none when it
    // ended without one (late: it was ended for taking too long). job's stop asks
    // it to stop and leaves it grace to do so.
    std::optional<messages::Message> answer(const store::JobControl* job, bool& late)
    {
        late = false;
        const std::optional<Clock::time_point> patience =
            job ? std::nullopt : std::optional<Clock::time_point>(Clock::now() + kPatience);
        std::vector<char> chunk(1 << 20);
        for (;;) {
            while (std::optional<messages::Message> message = reader_.next()) {
                if (message->kind != messages::Kind::Progress)
                    return message;
                qint64 done = 0, total = 0;
                if (job && job->progress && messages::progressFrom(message->payload, done, total))
                    job->progress(done, total);
            }
            if (reader_.broken())
                return std::nullopt;
            if (job && job->stop.stop_requested() && !stopBy_) {
                input_.reset();
                stopBy_ = Clock::now() + grace_;
            }
            const Clock::time_point now = Clock::now();
            const std::optional<Clock::time_point> by = stopBy_ ? stopBy_ : patience;
            if (by && now >= *by) {
                late = !stopBy_;
                end();
                return std::nullopt;
            }
            // A scan looks at its stop often; a list waits for its answer alone.
            auto wait = job ? std::chrono::milliseconds(50) : std::chrono::milliseconds(1000);
            if (by)
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*by - now));
            pollfd from{output_.get(), POLLIN, 0};
            const int ready = ::poll(&from, 1, int(wait.count()));
            if (ready < 0 && errno != EINTR)
                return std::nullopt;
            if (ready <= 0)
                continue;
            const ssize_t n = store::whole::readSome(output_.get(), chunk.data(), chunk.size());
            if (n <= 0)
                return std::nullopt;
            reader_.add(chunk.data(), n);
        }
    }

    // Once it has answered, the program lets go of the device; it has grace to
    // end, so that the next run finds the scanner free, and is ended after that.
    // A stop's grace counts from the stop: Cancel ends a scan within it.
    void finish()
    {
        const Clock::time_point by = stopBy_ ? *stopBy_ : Clock::now() + grace_;
        while (pid_ > 0 && Clock::now() < by) {
            if (reaped(WNOHANG))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        end();
    }

private:
    [[noreturn]] static void cannotStart(const QString& program, int err)
    {
        throw store::StoreError(QStringLiteral("The scanners cannot be reached: %1 cannot be started (%2).")
                                    .arg(store::whole::shown(program), store::whole::systemError(err)));
    }

    bool reaped(int options)
    {
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(pid_, &status, options);
        while (r < 0 && errno == EINTR);
        if (r == 0)
            return false;
        pid_ = -1; // ended, or not ours to wait for any more (ECHILD)
        return true;
    }

    void end()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        reaped(0);
    }

    std::chrono::milliseconds grace_;
    pid_t pid_ = -1;
    store::whole::Fd input_;  // the program's standard input; closed, it asks for a stop
    store::whole::Fd output_; // its answers
    messages::Reader reader_;
    std::optional<Clock::time_point> stopBy_; // set once a stop was asked for
};

// One run of the program on arguments, to its end: its answer, if it gave one.
struct Answer {
    std::optional<messages::Message> message;
    bool late = false; // ended for taking too long

    bool is(messages::Kind kind) const { return message && message->kind == kind; }
};

Answer ask(const QString& program, const QStringList& arguments, std::chrono::milliseconds grace,
           const store::JobControl* job)
{
    std::lock_guard guard(scannerLock());
    ScannerRun run(program, arguments, grace);
    Answer answer;
    answer.message = run.answer(job, answer.late);
    run.finish();
    return answer;
}

// The text of a Failed answer, or failure with reason when the answer is missing
// or of another kind than wanted.
[[noreturn]] void refuse(const Answer& answer, const QString& failure)
{
    if (answer.is(messages::Kind::Failed))
        if (const std::optional<QStringList> text = messages::textFrom(answer.message->payload);
            text && text->size() == 1)
            throw store::StoreError(text->front());
    throw store::StoreError(QStringLiteral("%1: %2.").arg(failure, unexplained(answer.late)));
}

} // namespace

SaneScanner::SaneScanner(QString program, std::chrono::milliseconds grace)
    : program_(program.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/tavolmera-scan")
                                 : std::move(program)),
      grace_(grace)
{
}

std::vector<ScannerDevice> SaneScanner::devices()
{
    const Answer answer = ask(program_, {QStringLiteral("devices")}, grace_, nullptr);
    if (answer.is(messages::Kind::Devices))
        if (std::optional<std::vector<ScannerDevice>> found = messages::devicesFrom(answer.message->payload))
            return std::move(*found);
    refuse(answer, QStringLiteral("The scanners cannot be listed"));
}

QStringList SaneScanner::modes(const QString& device)
{
    const Answer answer = ask(program_, {QStringLiteral("modes"), device}, grace_, nullptr);
    if (answer.is(messages::Kind::Modes))
        if (std::optional<QStringList> offered = messages::textFrom(answer.message->payload))
            return std::move(*offered);
    refuse(answer, QStringLiteral("The scanner \"%1\" cannot be opened").arg(device));
}

QImage SaneScanner::scanPage(const ScanSettings& settings, const store::JobControl& job)
{
    const Answer answer = ask(
        program_, {QStringLiteral("scan"), settings.device, QString::number(settings.resolution), settings.mode},
        grace_, &job);
    if (job.stop.stop_requested() && !answer.is(messages::Kind::Failed))
        return QImage();
    if (answer.is(messages::Kind::Page)) {
        QImage page = messages::pageFrom(answer.message->payload);
        if (!page.isNull())
            return page;
    }
    if (answer.is(messages::Kind::Stopped))
        return QImage();
    refuse(answer, QStringLiteral("The scan on \"%1\" failed").arg(settings.device));
}

} // namespace app
