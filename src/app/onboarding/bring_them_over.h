#pragma once

#include "core/support/task_handle.h"

#include <QObject>
#include <QString>

#include <memory>

namespace quillet {

class AppModel;
class Sleeping;

// Sending the board's invite: the share button's label and mail, the copy
// button (the whole invite message on the clipboard, a checkmark for 2 s),
// and the code card, which mints a code when no live one is kept.
class BringThemOver : public QObject {
    Q_OBJECT
public:
    static constexpr double copiedSeconds = 2;

    BringThemOver(AppModel &model, std::shared_ptr<Sleeping> sleeper, QObject *parent = nullptr);
    ~BringThemOver() override;

    // "them" until their seat is paired, then their name (or "your person").
    QString theirName() const;
    // "send " + theirName() + " our link".
    QString shareTitle() const;
    // The invite message with the live code, as the copy and share buttons send it.
    QString message() const;
    // The share link's mailto: subject "quillet" and the message as its body.
    QString mailLink() const;

    bool copied() const { return m_copied; }
    bool showsCode() const { return m_showsCode; }

    // Makes sure the board's link exists (the model mints one when it keeps none).
    void appear();
    // Puts the message on the clipboard; the checkmark shows for 2 s after
    // the first of quick presses.
    void copy();
    // Opens the code card; mints a code when there is no live one.
    void openCode();
    // "new code".
    void newCode();

signals:
    void changed();

private:
    QCoro::Task<> resetCopied(CancellationToken token);

    AppModel &m_model;
    std::shared_ptr<Sleeping> m_sleeper;
    bool m_copied = false;
    bool m_showsCode = false;
    TaskHandle<> m_copyReset;
    std::vector<TaskHandle<>> m_tasks;
};

} // namespace quillet
