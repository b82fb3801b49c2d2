#pragma once

#include <QString>

#include "app/runs.h"
#include "panels/caption_label.h"

namespace app {

// What the last action did, three lines high whatever it says, so nothing
// under it moves; the whole text is in its tooltip. Errors in red, what the
// user should know in amber.
class StatusLine : public panels::CaptionLabel {
 public:
  explicit StatusLine(QWidget* parent) : panels::CaptionLabel(3, parent) {
    setObjectName("status");
  }
  void say(const QString& text, Tone tone) {
    const char* colour = tone == Tone::error     ? "#b00020"
                         : tone == Tone::warning ? "#8a5a00"
                                                 : "black";
    setStyleSheet(QString("color: %1;").arg(colour));
    setText(text);
    setToolTip(text);
  }
};

}  // namespace app
