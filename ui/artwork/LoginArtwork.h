#pragma once

#include <QImage>
#include <QSize>

class QPainter;

/// The picture on the left of the login dialog: a dark gradient with soft rings, a rising
/// line over a faint grid and the product's mark. The texts over it are not part of it:
/// they depend on the fonts of the machine the terminal runs on.
namespace LoginArtwork
{
/// Its size in pixels at a device pixel ratio of 1: the panel of the login dialog.
inline constexpr QSize kSize{456, 327};

/// Paints it over the rectangle (0, 0, size) of the painter's device.
void Paint(QPainter& painter, const QSize& size);

/// It as painted when the terminal was built, opaque, at kSize; a null image when none was
/// built in. Drawing this costs a copy, where painting it costs a millisecond and a half
/// and starts Qt's drawing threads, all before the login dialog can first show.
QImage Prebuilt();
} // namespace LoginArtwork
