#pragma once

#include "first_run_card.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace quillet {

class AnimationDriver;
class AppModel;
class WindowBackdrop;
class ChoosePerson;
class GlassCard;
class JoinPanel;
class Sleeping;
class Spinner;

// The board window's whole content while this computer holds no device
// token: one glass card over a still oat sheet, showing the locked, settling,
// choosing, join or hello card (the first that holds). Success is never told
// to it: the model gains a token and the window shows the editor instead.
class FirstRunView : public QWidget {
    Q_OBJECT
public:
    FirstRunView(AppModel &model, std::shared_ptr<Sleeping> sleeper, QWidget *parent = nullptr);
    ~FirstRunView() override;

    FirstRunCard &cards() const { return *m_cards; }
    WindowBackdrop &backdrop() const { return *m_backdrop; }
    QSize minimumSizeHint() const override { return {620, 560}; }

    // The hello card's start: with a name, starts the board; else focuses the field.
    void start();
    void comeBack();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *title(QWidget *parent, QLabel **subtitle);
    QWidget *buildHello();
    QWidget *buildJoin();
    QWidget *buildSettling();
    QWidget *buildLocked();
    void follow();
    void showCard(QWidget *card);
    bool hasName() const;
    // A start, a come-back or a join is under way: from the press itself
    // (before the model has heard of it) until one asked here has ended
    // without a board (its failure or choice shown). One that ends on a
    // board leaves the card waiting: the editor takes the window's place.
    // Built while the model works on one, the card waits too.
    bool waiting() const;
    template <class Body> void begin(Body body);

    AppModel &m_model;
    FirstRunCard *m_cards;
    std::unique_ptr<AnimationDriver> m_driver;
    std::unique_ptr<WindowBackdrop> m_backdrop; // goes before the driver it runs on
    GlassCard *m_card;
    QWidget *m_stack;
    QWidget *m_current = nullptr;
    QWidget *m_hello = nullptr;
    QWidget *m_join = nullptr;
    QWidget *m_settling = nullptr;
    QWidget *m_locked = nullptr;
    QWidget *m_choosingHost = nullptr;
    ChoosePerson *m_choose = nullptr;
    QList<QLabel *> m_subtitles;
    QLineEdit *m_name = nullptr;
    QAbstractButton *m_primary = nullptr;
    QAbstractButton *m_haveLink = nullptr;
    QAbstractButton *m_startInstead = nullptr;
    QLabel *m_failure = nullptr;
    QLabel *m_joinGreeting = nullptr;
    QWidget *m_settlingRow = nullptr;
    Spinner *m_primarySpinner = nullptr;
    bool m_asked = false;
};

} // namespace quillet
