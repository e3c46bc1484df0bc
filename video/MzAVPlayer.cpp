/*
 * Gives the abstract player base its constructor and destructor.
 */
#include "MzAVPlayer.h"

MzAVPlayer::MzAVPlayer(QObject *parent) : QObject(parent) {}

MzAVPlayer::~MzAVPlayer() = default;
