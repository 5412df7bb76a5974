#pragma once
// Cheap checks of a saved picture that tell when it is probably not the
// display the user wanted: nothing but one colour, the same pixels as the
// picture before it, or another program's window over Kelvane at the grab.

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>

// What the checks need of a picture, found in one pass over its pixels.
struct PictureDigest {
    bool blank = false;     // every pixel has the same colour
    std::uint64_t hash = 0; // of the size and the colours, alpha left out
};
PictureDigest digest_picture(const QImage &picture);

// The checks of one batch, which remember the picture saved before.
class PictureChecks
{
public:
    // The reasons to doubt the picture just saved for `name`, in the order
    // the log gives them; empty when there is none. `covered` tells whether
    // another program's window showed over Kelvane at the grab.
    QStringList check(const QString &name, const QImage &picture, bool covered);

private:
    QString previous_name_;
    QImage previous_;
    PictureDigest previous_digest_;
};
