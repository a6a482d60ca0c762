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
    // The faces as the model shows them now.
    static std::pair<PersonFace::Face, PersonFace::Face> faces(const AppModel &model, double size,
                                                               const BoardImageStore *images);

    TogetherBadge(AppModel &model, double size, const BoardImageStore *images = nullptr,
                  QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
    double m_size;
    const BoardImageStore *m_images;
};

} // namespace quillet
