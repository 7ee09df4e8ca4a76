#!/usr/bin/env python3
"""Converts a WOFF or WOFF2 web font into a plain TrueType file (the PDF reports embed TrueType)."""
import sys

from fontTools.ttLib import TTFont

if len(sys.argv) != 3:
    sys.exit("usage: woff2_to_ttf.py INPUT.woff2 OUTPUT.ttf")
font = TTFont(sys.argv[1])
font.flavor = None
font.save(sys.argv[2])
