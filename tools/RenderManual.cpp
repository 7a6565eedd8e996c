// Renders the quick-start guide (Markdown text) to a PDF with Qt's own PDF writer.
// Usage: RenderManual SOURCE.md TARGET.pdf
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char* argv[]) {
  // The GUI application is created before the argument check, ahead of the font and PDF painting
  // work below.
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: RenderManual SOURCE.md TARGET.pdf\n");
    return 2;
  }
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "RenderManual: cannot read %s\n", argv[1]);
    return 1;
  }
  QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
  pdf.setTitle(QStringLiteral("SAM RVT Quick Start Guide"));
  pdf.setCreator(QStringLiteral("Darovirera Rizozu"));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
  // At 96 dpi, pdf.width() is A4 minus margins in pixels: 174 mm / 25.4 × 96 ≈ 657.
  pdf.setResolution(96);

  QTextDocument document;
  document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
  document.setDefaultStyleSheet(QStringLiteral("table { border-collapse: collapse; }"));
  document.setMarkdown(QString::fromUtf8(source.readAll()));
  // Gives the document the writer's printable size, so its page breaks follow the PDF pages.
  document.setPageSize(QSizeF(pdf.width(), pdf.height()));
  document.print(&pdf);
  return 0;
}
