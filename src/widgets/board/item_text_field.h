#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "widgets/items/item_face.h"

#include <QGraphicsProxyWidget>

class QLineEdit;

namespace quillet {

// The text field a face asks for, laid over the face inside the item's layer,
// so it turns and scales with the item and takes its keys before the board
// does. A committing field (a caption) is a CaptionField: it hands its text
// over once, on Return or when the focus leaves it, and closes. A live field
// (a block card's own minutes) reports every change and stays.
class ItemTextField final : public QGraphicsProxyWidget {
    Q_OBJECT
public:
    // `origin` maps item points (origin at the top-left) into the layer.
    ItemTextField(const FaceTextField &field, const QTransform &origin, QGraphicsItem *parent);

    const QString &name() const { return m_field.name; }
    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    bool commits() const { return bool(m_field.commit); }
    const FaceTextField &field() const { return m_field; }
    // The layer's map from item points moved (the item rose or sank).
    void setOrigin(const QTransform &origin) { place(origin); }

    // The same field asked for again (a face made anew, a wider tape): new
    // callbacks and place, the text typed so far kept.
    void setField(const FaceTextField &field, const QTransform &origin);
    // Closes the field without committing and lets it go.
    void close();

signals:
    // The text changed (already reduced by the face's filter).
    void edited(const QString &text);
    // A committing field handed its text over and closed.
    void committed(const QString &text);

private:
    void place(const QTransform &origin);
    void changed(const QString &text);

    FaceTextField m_field;
    QLineEdit *m_edit = nullptr;
    bool m_closed = false;
};

} // namespace quillet
