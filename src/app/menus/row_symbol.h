#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace quillet {

// The small pictures of the pages' rows (window, music, faces, bell,
// desktop): drawn line icons among the menus' icons, in one colour.
namespace RowSymbol {

// The icon names a row may ask for.
inline const QString window = QStringLiteral("window.casement");
inline const QString music = QStringLiteral("music.note");
inline const QString faces = QStringLiteral("person.crop.circle");
inline const QString bell = QStringLiteral("bell");
inline const QString desktop = QStringLiteral("menubar.dock.rectangle");

// Draws `name` `side` points square, centred in `area`, every stroke in `colour`.
// An unknown name draws nothing.
void paint(QPainter &painter, const QRectF &area, const QString &name, const QColor &colour, double side = 18);
// The symbol on its disc: thread on pale thread while the row is on, muted
// ink on white otherwise.
void paintDisc(QPainter &painter, const QRectF &disc, const QString &name, bool on);

} // namespace RowSymbol

// A row's symbol disc as a widget of its own, 34 points across.
class SymbolDisc : public QWidget {
    Q_OBJECT
public:
    SymbolDisc(QString name, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    bool m_on = false;
};

} // namespace quillet
