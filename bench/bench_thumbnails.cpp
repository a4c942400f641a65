// What a document's thumbnail costs, beside the plain way it replaces: a camera's
// 12-megapixel JPEG shrunk as it is decoded against decoded whole and then scaled,
// an A4 PDF's first page rendered at the thumbnail's size against rendered at
// screen size and then scaled, and the thumbnail's bytes as PNG or JPEG.
//
// Run without a display: the program sets QT_QPA_PLATFORM=offscreen when none is set.

#include "history/DocumentViewer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

constexpr int kSide = 128;

// A photograph's worth of detail: gradients under noise, which JPEG cannot shrink away.
QByteArray cameraJpeg()
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb((x / 16 + int(random.bounded(24))) & 255, (y / 12 + int(random.bounded(24))) & 255,
                           int(random.bounded(64)) + 96);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 90);
    return bytes;
}

// A laboratory's report: an A4 page of text lines and a logo.
QByteArray reportPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.fillRect(QRect(150, 150, 600, 300), QColor(30, 80, 160));
    for (int line = 0; line < 50; ++line)
        painter.drawText(150, 600 + line * 60,
                         QStringLiteral("Hemoglobina %1 g/dL   Hematocrito %2 %   Leucocitos %3 /mm3")
                             .arg(12 + line % 4).arg(38 + line % 7).arg(5000 + line * 91));
    painter.end();
    return bytes;
}

const QByteArray& jpeg()
{
    static const QByteArray bytes = cameraJpeg();
    return bytes;
}

const QByteArray& pdf()
{
    static const QByteArray bytes = reportPdf();
    return bytes;
}

void JpegThumbnail(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(history::documentThumbnail(jpeg(), QStringLiteral("image/jpeg"), kSide));
}
BENCHMARK(JpegThumbnail)->Unit(benchmark::kMillisecond);

void JpegDecodedWholeThenScaled(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QImage::fromData(jpeg()).scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(JpegDecodedWholeThenScaled)->Unit(benchmark::kMillisecond);

void PdfThumbnail(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(history::documentThumbnail(pdf(), QStringLiteral("application/pdf"), kSide));
}
BENCHMARK(PdfThumbnail)->Unit(benchmark::kMillisecond);

void PdfRenderedAtScreenSizeThenScaled(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray copy = pdf();
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        const QSize screen = (document.pagePointSize(0) * 96 / 72).toSize();
        benchmark::DoNotOptimize(
            document.render(0, screen).scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(PdfRenderedAtScreenSizeThenScaled)->Unit(benchmark::kMillisecond);

void ThumbnailBytes(benchmark::State& state)
{
    const QImage thumbnail = history::documentThumbnail(jpeg(), QStringLiteral("image/jpeg"), kSide);
    qsizetype size = 0;
    for (auto _ : state)
        size = history::thumbnailBytes(thumbnail).size();
    state.counters["bytes"] = double(size);
}
BENCHMARK(ThumbnailBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
