#pragma once

#include "app/pairing/board_membership.h"

#include <QString>
#include <QWidget>

#include <variant>

class QLabel;
class QAbstractButton;

namespace quillet {

class AppModel;
class CodeBoxes;
class Spinner;

// The caption, the six code boxes and a status line (a spinner while a join
// runs, the failure's sentence, else a paste button). Joins go to the model
// in tasks the panel does not wait for; it shows only the model's phase.
class JoinPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString notALinkOrCode = QStringLiteral("that doesn't look like their link or code.");

    using Taken = std::variant<BoardMembership::JoinDoor, QString>;
    // The door pasted text opens (a link first, then a code), or the sentence.
    static Taken take(const QString &pasted);

    JoinPanel(AppModel &model, const QString &caption, QWidget *parent = nullptr);

    CodeBoxes *boxes() const { return m_boxes; }
    // The paste button's action on text.
    void takePasted(const QString &pasted);

private:
    void join(BoardMembership::JoinDoor door);
    void follow();

    AppModel &m_model;
    CodeBoxes *m_boxes;
    Spinner *m_spinner;
    QLabel *m_failure;
    QAbstractButton *m_paste;
};

} // namespace quillet
