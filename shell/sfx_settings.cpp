/*
 * Defines the single settings object that the header declares extern.
 */
#include "shell/sfx_settings.h"

SfxSettings Settings;
