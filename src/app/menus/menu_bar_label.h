#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

namespace quillet {

class AppModel;

// The tray icon's picture and the one place that opens the board window when
// the model asks for the editor. It follows the model: the picture changes
// with the connection and the other person's presence, and every change of
// the editor-request counter after construction emits openBoardWindow (the
// counter's value at construction opens nothing).
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    explicit MenuBarLabel(AppModel &model, QObject *parent = nullptr);

    bool isConnected() const;
    // The other person is paired and online, as the menu's "is here".
    bool isPartnerOnline() const;
    // "heart", "heart.fill" or "heart.lefthalf.filled".
    QString iconName() const { return m_iconName; }
    QIcon icon() const;
    // The bundled picture of an icon name.
    static QIcon iconNamed(const QString &name);

signals:
    void iconChanged();
    void openBoardWindow();

private:
    void refresh();

    AppModel &m_model;
    QString m_iconName;
    qint64 m_editorRequest = 0;
};

} // namespace quillet
