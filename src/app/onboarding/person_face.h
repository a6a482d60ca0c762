#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace quillet {

// One person as a round face: their picture, else the initial on a pale disc,
// with an optional presence dot (green while here). The name is the other
// person's own text: it is only ever drawn as plain text.
class PersonFace : public QWidget {
    Q_OBJECT
public:
    struct Face {
        QString name;
        QImage image;
        bool isHere = false;
        double size = 28;
        bool showsPresence = false;
    };

    explicit PersonFace(Face face, QWidget *parent = nullptr);

    void setFace(Face face);
    const Face &face() const { return m_face; }

    // The letter drawn without a picture: the trimmed name's first character
    // lower-cased; "♥" for no name and the placeholders "you" and "your person".
    static QString initial(const QString &name);
    // name + ", here" while here.
    static QString accessibleLabel(const Face &face);
    // The ring's width: 0.06 × size, at least 1.5; the dot ring 0.05 × size, at least 1.2.
    static double ringWidth(double size);
    static double dotRingWidth(double size);

    // Draws a face with its top-left corner at the origin (the dot overhangs).
    static void paint(QPainter &painter, const Face &face);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Face m_face;
};

} // namespace quillet
