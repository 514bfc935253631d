// The project's bitmaps, with the button-face grey of their background
// made transparent, as the toolkit draws such bitmaps on buttons.
#pragma once
#include <QPixmap>
#include <QString>

QPixmap LoadPicture(const QString& resource);

class QPalette;
// The picture as a button of this palette shows it: drawn for the light
// classic face, its black strokes would vanish on a dark one, so there they
// take the button's text colour.
QPixmap ReadableOn(const QPixmap& picture, const QPalette& palette);
