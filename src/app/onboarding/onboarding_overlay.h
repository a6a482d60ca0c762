#pragma once

#include "onboarding_steps.h"
#include "permission_rows_view.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QLineEdit;

namespace quillet {

class AppModel;
class BoardImageStore;
class GlassCard;
class Sleeping;

// The card over the editor while an onboarding step is set: welcome (name
// yourself), bring them over (send the link or the code), make it yours
// (the permission rows). Draws nothing and lets clicks through when no step
// is set; the editor window lays it over its whole content.
class OnboardingOverlay : public QWidget {
    Q_OBJECT
public:
    OnboardingOverlay(AppModel &model, std::shared_ptr<Sleeping> sleeper,
                      PermissionRowsView::Source permissions = {}, const BoardImageStore *images = nullptr,
                      QWidget *parent = nullptr);

    std::optional<OnboardingSteps::Step> shownStep() const { return m_shown; }
    QWidget *card() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    QWidget *buildWelcome();
    QWidget *buildBringThemOver();
    QWidget *buildMakeItYours();

    AppModel &m_model;
    std::shared_ptr<Sleeping> m_sleeper;
    PermissionRowsView::Source m_permissions;
    const BoardImageStore *m_images;
    std::optional<OnboardingSteps::Step> m_shown;
    GlassCard *m_card = nullptr;
    QLineEdit *m_name = nullptr;
    QAbstractButton *m_makeItYours = nullptr;
};

} // namespace quillet
