// The project's bitmaps, with the button-face grey of their background
// made transparent, as the toolkit draws such bitmaps on buttons.
#pragma once
#include <QPixmap>
#include <QString>

QPixmap LoadPicture(const QString& resource);
