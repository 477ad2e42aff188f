#!/bin/sh
# Saves part of the X screen as a PNG: screenshot.sh output.png WIDTHxHEIGHT+X+Y
# Started by the end-to-end window test (under Wine), which waits for the file to appear:
# it is written under another name and moved into place when complete.
set -e
mkdir -p "$(dirname "$1")"
import -window root -crop "$2" +repage "$1.part.png"
mv "$1.part.png" "$1"
