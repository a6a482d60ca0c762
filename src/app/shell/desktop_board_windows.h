#pragma once

#include "app/model/desktop_windows.h"
#include "app/shell/wallpaper_controller.h"

#include <QPointer>

namespace quillet {

class AppModel;
class DesktopBoardRoot;
struct DesktopBoardInputs;

// The desktop windows as the application model drives them: one window per
// screen, each showing the model's board read only through a DesktopBoardRoot
// (black once the model is gone). A refresh hands every root the model's
// current values in place.
class DesktopBoardWindows final : public DesktopWindows {
public:
    DesktopBoardWindows(AppModel *model, SleepWatcher *sleep);
    ~DesktopBoardWindows() override;

    void setEnabled(bool on) override { m_controller.setEnabled(on); }
    void refresh() override { m_controller.refresh(); }

    WallpaperController &controller() { return m_controller; }

    // What a desktop window shows of `model`.
    static DesktopBoardInputs inputs(const AppModel &model);

private:
    void fill(DesktopBoardRoot *root) const;

    QPointer<AppModel> m_model;
    WallpaperController m_controller;
};

} // namespace quillet
