#pragma once

#include "app/onboarding/permission_rows_view.h"
#include "core/model/partner_id.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMessageBox;
class QVBoxLayout;

namespace quillet {

class AppModel;
class BoardImageStore;
class Sleeping;

// The page about the two of you, over the blurred board window: a let-go
// card when the room refused this computer, the two people, bringing the
// other person over, this computer's permissions and desktop switch, joining
// someone else's board, and the membership actions, each behind a
// confirmation whose cancel reads "keep it as it is".
class BoardPage : public QWidget {
    Q_OBJECT
public:
    enum class Confirmation { leave, release, newLink };

    struct Dialog {
        QString title;
        QString message;
        QString action; // the destructive button
    };

    static inline const QString keepIt = QStringLiteral("keep it as it is");

    // The dialog of a confirmation, with the other person's name.
    static Dialog dialog(Confirmation confirmation, const QString &theirName);
    // My presence line or theirs.
    static QString status(const AppModel &model, bool isMe);
    // "quillet <version> (<build>)".
    static QString version();

    struct Hooks {
        std::function<void()> onClose;
        // A person-started update check; unset hides it.
        std::function<void()> checkForUpdates;
        PermissionRowsView::Source permissions;
        const BoardImageStore *images = nullptr;
        // The picture of the window behind the page, blurred under the surround.
        QImage behind;
    };

    BoardPage(AppModel &model, std::shared_ptr<Sleeping> sleeper, Hooks hooks, QWidget *parent = nullptr);
    ~BoardPage() override;

    std::optional<Confirmation> confirming() const { return m_confirming; }
    // A footer button: asks before anything happens.
    void ask(Confirmation confirmation);
    // The dialog's answer: the action runs only on yes; either way the question goes.
    void answer(bool confirmed);
    bool showsJoin() const { return m_showsJoin; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    QWidget *letGo(QWidget *parent);
    QWidget *us(QWidget *parent);
    QWidget *share(QWidget *parent);
    QWidget *section(const QString &title, QWidget *content, QWidget *parent);
    QWidget *desktopRow(QWidget *parent);
    QWidget *joinElsewhere(QWidget *parent);
    QWidget *footer(QWidget *parent);
    void close();

    AppModel &m_model;
    std::shared_ptr<Sleeping> m_sleeper;
    Hooks m_hooks;
    std::optional<Confirmation> m_confirming;
    bool m_showsJoin = false;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_column = nullptr;
    QMessageBox *m_dialog = nullptr;
    bool m_rebuildQueued = false;
    QImage m_blurred;
};

} // namespace quillet
