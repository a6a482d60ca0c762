#pragma once

#include <QImage>
#include <QWidget>

class QAbstractButton;

namespace quillet {

class AnimationDriver;

// A question asked on the page itself, in the page's own glass: the page
// dims and a small card asks, with the action and a way to keep things as
// they are. That way, Escape and a click on the dimmed page all answer no.
class ConfirmationCard : public QWidget {
    Q_OBJECT
public:
    struct Words {
        QString title;
        QString message;
        QString action; // the button that goes ahead
        QString keep;   // the button that answers no
    };

    ConfirmationCard(const Words &words, AnimationDriver &driver, QWidget *parent);

    QWidget *card() const { return m_card; }
    QAbstractButton *actionButton() const { return m_action; }
    QAbstractButton *keepButton() const { return m_keep; }

signals:
    // Once, for whichever answer came first.
    void answered(bool confirmed);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void answer(bool confirmed);

    // What lies behind the card, blurred once as it opens: the card's glass
    // stands over a blur, not over rows that would read through its words.
    QImage m_blurred;
    QWidget *m_card = nullptr;
    QAbstractButton *m_action = nullptr;
    QAbstractButton *m_keep = nullptr;
    bool m_answered = false;
};

} // namespace quillet
