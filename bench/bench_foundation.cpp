// Figures for the foundation: decoding a large meeting list, and the time
// from process start to the root window's first frame.
#include "api/ApiClient.h"
#include "app/RootWindow.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace {

// Measures two unrelated costs in one program. The program first starts itself seven times with
// --startup-child; each child brings up the GUI, prints one number once its window has painted,
// and exits, and the parent sorts those numbers. After that the benchmark library times the
// decoding of a made-up JSON list, built once in memory so that no network is involved. The
// children's standard output is the sole channel back to the parent, so it must hold nothing but
// the number.
QByteArray meetingListReply(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json meeting = Json::object();
        meeting["ID"] = 100000 - i;
        meeting["UserID"] = 42;
        meeting["MinutesUserID"] = 42;
        meeting["IsAudienceDefault"] = 1 + i % 2;
        meeting["Topic"] = "Weekly planning 每周计划 #" + std::to_string(i);
        meeting["Description"] = "# Brief\n\n- item one\n- item two\n\n**Bold** and `code`.";
        meeting["Minutes"] = "";
        meeting["Code"] = "a1b2c3d4e5f6";
        meeting["SFU"] = "sfu.example.org:443";
        meeting["TURN"] = "turn.example.org:3478";
        // Each slot lasts 3600 s and starts where the previous one ends: meeting 0 ends at
        // 1750471500, which is when meeting 1 begins.
        meeting["BeginAt"] = 1750467900 + i * 3600;
        meeting["EndAt"] = 1750471500 + i * 3600;
        meeting["Recurring"] = i % 4;
        list.push_back(meeting);
    }
    return QByteArray::fromStdString(list.dump());
}

void DecodeMeetingList(benchmark::State &state)
{
    // Built before the loop, so the cost of generating and dumping the list stays out of the
    // timing.
    const QByteArray reply = meetingListReply(int(state.range(0)));
    for (auto _ : state) {
        Json decoded = parseJson(decodeUtf8(reply));
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * reply.size());
}
BENCHMARK(DecodeMeetingList)->Arg(1000)->Unit(benchmark::kMillisecond);

// Milliseconds since this process was started by the kernel.
double millisecondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    // Leaves the 22nd field in the string: the process start time, in clock ticks since boot.
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    const double startTicks = std::stod(field);
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    // Both times count from boot. With 100 ticks a second, a start at tick 500000 and an uptime of
    // 5000.50 s give 500 ms.
    return (uptime - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

// Child mode: start like the app does and print the time of the first frame.
int runStartupChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    Fonts::install();
    Theme::apply(Theme::Scheme::Light);
    RootWindow window;
    struct FirstPaint : QObject
    {
        // The filter sees the paint event before the window does, so the zero timer delays the
        // reading until the event loop runs again, after the painting. Returning false lets the
        // window paint.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !done) {
                done = true;
                QTimer::singleShot(0, qApp, [] {
                    std::cout << millisecondsSinceProcessStart() << std::endl;
                    QApplication::exit(0);
                });
            }
            return false;
        }
        bool done = false;
    } firstPaint;
    // Installed before show() so that the first paint cannot slip past.
    window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}

void reportStartup(const char *self)
{
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) &&
            !env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("--startup-child")});
        child.waitForFinished(30000);
        bool ok = false;
        // A child that printed nothing in time fails the conversion and its run is dropped.
        const double ms = child.readAllStandardOutput().trimmed().toDouble(&ok);
        if (ok)
            runs.push_back(ms);
    }
    if (runs.empty()) {
        std::cout << "startup: no measurement" << std::endl;
        return;
    }
    // Sorting puts the best run first and the median in the middle: index 3 of 7, or the upper of
    // the two middle runs when the count is even.
    std::sort(runs.begin(), runs.end());
    std::cout << "startup to first frame: median " << runs[runs.size() / 2] << " ms, best "
              << runs.front() << " ms (" << runs.size() << " runs)" << std::endl;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--startup-child")
        return runStartupChild(argc, argv);
    {
        // Qt sees just the program name, while argc keeps the benchmark flags for Initialize
        // below.
        int coreArgc = 1;
        QCoreApplication core(coreArgc, argv);
        reportStartup(argv[0]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
