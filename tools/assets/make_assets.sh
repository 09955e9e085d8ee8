#!/usr/bin/env bash
# Makes the game's sprites (ImageMagick) and sounds (sox) into data/. The results are
# committed; run this again only to change them.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
IM=/usr/bin/convert   # ImageMagick itself, whatever else is called convert on PATH
ui="$root/data/sprites/ui"
snd="$root/data/sounds"
mkdir -p "$ui" "$snd" "$root/data/fonts"

# Sprites are white (tinted at draw time) unless they are pictures in their own right.
$IM -size 8x8 xc:white "$ui/white.png"
$IM -size 96x96 xc:none -fill white -draw "roundrectangle 0,0 95,95 30,30" "$ui/panel.png"
$IM -size 96x96 xc:none -fill none -stroke white -strokewidth 6 -draw "roundrectangle 3,3 92,92 28,28" "$ui/outline.png"
$IM -size 128x128 xc:none -fill white -draw "circle 64,64 64,2" "$ui/circle.png"
$IM -size 96x96 xc:none -fill "#ffffff22" -stroke white -strokewidth 8 -draw "roundrectangle 4,4 91,91 27,27" "$ui/highlight.png"
$IM -size 64x64 radial-gradient:white-none "$ui/dot.png"
$IM -size 48x24 xc:none -fill white -draw "roundrectangle 0,0 47,23 11,11" "$ui/bar.png"
$IM -size 128x128 xc:none -fill white \
  -draw "polygon 64,6 80,46 124,48 89,75 101,120 64,94 27,120 39,75 4,48 48,46" "$ui/star.png"
# Background: deep navy with a soft glow behind the question. 8 bits a channel, as it is
# drawn: at 16 it is ten times the bytes and three times the decoding, on the way to the
# first frame.
$IM -size 720x1280 gradient:'#24356b'-'#0a0f24' \
  \( -size 720x1280 radial-gradient:'#3b5bb566'-none -geometry +0-300 \) -compose screen -composite \
  -depth 8 "$ui/bg.png"
# A stylised neuron: a body with dendrites.
$IM -size 96x96 xc:none -stroke white -strokewidth 6 -fill none \
  -draw "line 48,48 12,14" -draw "line 48,48 86,20" -draw "line 48,48 14,84" -draw "line 48,48 84,86" \
  -draw "line 48,48 48,4" -fill white -stroke none -draw "circle 48,48 48,26" \
  -draw "circle 12,14 12,6" -draw "circle 86,20 86,12" -draw "circle 14,84 14,76" -draw "circle 84,86 84,78" \
  -draw "circle 48,4 48,0" "$ui/neuron.png"
# Medals.
medal() { $IM -size 128x128 xc:none -fill "$2" -stroke "$3" -strokewidth 8 -draw "circle 64,64 64,8" \
  -fill none -stroke "#ffffff88" -strokewidth 4 -draw "circle 64,64 64,26" "$ui/$1.png"; }
medal aur "#f4c542" "#b8860b"
medal argint "#d9dde3" "#8a939e"
medal lut "#c9835a" "#8a4b2a"
$IM -size 128x128 xc:none -fill none -stroke "#ffffff55" -strokewidth 6 \
  -draw "polygon 64,14 78,48 116,50 86,73 96,112 64,90 32,112 42,73 12,50 50,48" "$ui/stea0.png"
# A dashed edge drawn round a disabled control, so it differs by more than colour.
$IM -size 96x96 xc:none -fill none -stroke white -strokewidth 5 \
  -draw "stroke-dasharray 9 7 roundrectangle 3,3 92,92 28,28" "$ui/dashed.png"

# Sounds: short, clean, quiet enough to repeat.
s() { sox -q -n -r 44100 -c 1 -b 16 "$snd/$1" "${@:2}"; }
s tap.wav synth 0.035 sine 1400 fade 0 0.035 0.03 vol 0.35
s select.wav synth 0.09 sine 660:990 fade 0 0.09 0.05 vol 0.4
s tick.wav synth 0.04 square 1100 fade 0 0.04 0.035 vol 0.15
sox -q -n -r 44100 -c 1 -b 16 /tmp/qz_c1.wav synth 0.11 pluck C5 vol 0.6
sox -q -n -r 44100 -c 1 -b 16 /tmp/qz_c2.wav synth 0.11 pluck E5 vol 0.6
sox -q -n -r 44100 -c 1 -b 16 /tmp/qz_c3.wav synth 0.30 pluck G5 fade 0 0.3 0.2 vol 0.6
sox -q /tmp/qz_c1.wav /tmp/qz_c2.wav /tmp/qz_c3.wav "$snd/correct.wav"
s wrong.wav synth 0.45 sawtooth 220:110 lowpass 900 fade 0 0.45 0.25 vol 0.35
sox -q -n -r 44100 -c 1 -b 16 /tmp/qz_m1.wav synth 0.14 sine E6 fade 0 0.14 0.1 vol 0.4
sox -q -n -r 44100 -c 1 -b 16 /tmp/qz_m2.wav synth 0.35 sine B6 fade 0 0.35 0.3 vol 0.4
sox -q /tmp/qz_m1.wav /tmp/qz_m2.wav "$snd/msg.wav"
s streak.wav synth 0.5 sine 440:1760 fade 0 0.5 0.2 vol 0.35
for n in G4 C5 E5; do sox -q -n -r 44100 -c 1 -b 16 /tmp/qz_i_$n.wav synth 0.16 pluck $n vol 0.6; done
sox -q -n -r 44100 -c 1 -b 16 /tmp/qz_i_end.wav synth 0.6 pluck G5 fade 0 0.6 0.4 vol 0.6
sox -q /tmp/qz_i_G4.wav /tmp/qz_i_C5.wav /tmp/qz_i_E5.wav /tmp/qz_i_end.wav "$snd/intro.wav"
# Music: a slow loop of four soft chords (C, Am, F, G), four seconds each.
chords=("C4 E4 G4" "A3 C4 E4" "F3 A3 C4" "G3 B3 D4")
parts=()
for i in "${!chords[@]}"; do
  read -r a b c <<<"${chords[$i]}"
  sox -q -n -r 22050 -c 1 -b 16 /tmp/qz_ch$i.wav synth 4 sine $a sine $b sine $c remix - \
    tremolo 0.5 20 fade q 0.6 4 0.6 vol 0.25
  parts+=(/tmp/qz_ch$i.wav)
done
sox -q "${parts[@]}" "$snd/music.wav"
rm -f /tmp/qz_*.wav

# DejaVu Sans covers Romanian (U+0100-017F, U+0218-021B).
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$root/data/fonts/"
echo "assets written to $root/data"
