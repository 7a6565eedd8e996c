/*
 * Builds the frameless splash widget at TsplashScreen's fixed size, centres it on the primary
 * screen, and shows Label1 above Panel1 with white text on a coloured background.
 */
#include "qt/SplashWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace rizozu::qt {

SplashWindow::SplashWindow(const TsplashScreen& splash)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("splashScreen"));
  setFixedSize(TsplashScreen::kWidth, TsplashScreen::kHeight);
  setStyleSheet(
      QStringLiteral("QWidget#splashScreen { background: #1f4e79; }"
                     "QLabel { color: white; }"));
  auto* layout = new QVBoxLayout(this);
  auto* panel = new QLabel(QString::fromStdString(splash.Panel1.Caption), this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setAlignment(Qt::AlignCenter);
  panel->setWordWrap(true);
  panel->setFont(QFont(QStringLiteral("Arial"), 16, QFont::Bold));
  auto* label = new QLabel(QString::fromStdString(splash.Label1.Caption), this);
  label->setObjectName(QStringLiteral("Label1"));
  label->setAlignment(Qt::AlignCenter);
  label->setFont(QFont(QStringLiteral("Tahoma"), 16, QFont::Bold));
  // The equal stretches above and below keep the two labels vertically centred.
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addWidget(panel);
  layout->addStretch(1);
  // With no primary screen the splash keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

}  // namespace rizozu::qt
