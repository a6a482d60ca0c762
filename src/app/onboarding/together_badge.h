#pragma once

#include "person_face.h"

#include <QWidget>

namespace quillet {

class AppModel;
class BoardImageStore;

// The two faces of a board side by side, overlapping by 28 %: this
// computer's person first, the other person second, dimmed without picture
// or dot until they have joined.
class TogetherBadge : public QWidget {
    Q_OBJECT
public:
    // What the pill and the editor's corner say of the page they open.
    static inline const QString tooltip = QStringLiteral("the two of you — your link, this computer");

    // The faces as the model shows them now.
    static std::pair<PersonFace::Face, PersonFace::Face> faces(const AppModel &model, double size,
                                                               const BoardImageStore *images);

    TogetherBadge(AppModel &model, double size, const BoardImageStore *images = nullptr,
                  QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // How far in from the widget's corner the first face starts (its ring pokes out).
    static double facesOffset(double size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
    double m_size;
    const BoardImageStore *m_images;
};

} // namespace quillet
