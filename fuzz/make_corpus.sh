#!/usr/bin/env bash
# Writes the fuzz targets' seed inputs into fuzz/corpus/TARGET/, a handful
# of small files each, from the cases below. Inputs that libFuzzer found and
# that once failed are added to those folders by hand and are not touched.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus && cd corpus

# seed TARGET NAME PRINTF_FORMAT [ARGUMENTS...]
seed() {
  local target=$1 name=$2
  shift 2
  mkdir -p "$target"
  # shellcheck disable=SC2059 # the format is the seed's bytes
  printf -- "$@" >"$target/$name"
}

seed y4m_header full 'YUV4MPEG2 W1920 H1080 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n'
seed y4m_header bare 'YUV4MPEG2 W176 H144\n'
seed y4m_header length-tag 'YUV4MPEG2 W176 H144 F30000:1001 It XLENGTH=300 C422p10\n'
seed y4m_header length-tag-first 'YUV4MPEG2 XLENGTH=2 W2 H2 Cmono16 Ib A1:1 XCOLORRANGE=FULL\n'
seed y4m_header alpha-odd-rate 'YUV4MPEG2 W3 H5 C444alpha F50:2 I?  Xx\n'
seed y4m_header mixed-interlacing 'YUV4MPEG2 W176 H144 Im\n'
seed y4m_header unreadable-rate 'YUV4MPEG2 W16 H16 Ffast C411\n'

seed frame_line bare 'FRAME\n0123'
seed frame_line parameters 'FRAME Ixyz Xa=1\nFRAME\n'
seed frame_line cut 'FRAME'
seed frame_line cut-in-parameters 'FRAME Ip'
seed frame_line misspelt 'FRAMES\n'
seed frame_line too-long "FRAME %01100d\n" 0
seed frame_line longest "FRAME %01017d\n" 0

seed range_argument closed 'clip.yuv:100-199'
seed range_argument one-frame 'clip.yuv:5'
seed range_argument open 'take.y4m:300-'
seed range_argument empty 'a:b:c:7-3'
seed range_argument no-range 'clip.yuv:'
seed range_argument colon-in-name 'weird:name.yuv'
seed range_argument most-digits 'x:999999999999999999-'
seed range_argument too-many-digits 'x:1234567890123456789'
seed range_argument no-name ':5'
seed range_argument step 'clip.yuv:0-299/8'
seed range_argument open-step 'take.y4m:3-/5'
seed range_argument step-not-a-number 'clip.yuv:0-9/x'
seed range_argument step-after-one-frame 'clip.yuv:5/2'
seed range_argument step-of-a-folder 'dir:1-2/3/b.yuv'

seed name_declaration rate-after-size 'BasketballDrive_1920x1080_50.yuv'
seed name_declaration depth-and-chroma 'Tango2_3840x2160_60fps_10bit_420.yuv'
seed name_declaration many-tokens 'concert_3840x2160_30fps_bt709_422_10bit.yuv'
seed name_declaration format-name 'capture_1280x720_nv12.yuv'
seed name_declaration directory-and-case 'clips/RaceHorses_416x240_30Hz.YUV'
seed name_declaration dot-first '.nv12'
seed name_declaration format-as-extension 'clip_176x144.p010le'
seed name_declaration two-sizes 'a 352x288 176x144 gray16.raw'
seed name_declaration jvet-rate-then-depth 'CatRobot1_3840x2160p_60_10_709_420.yuv'
seed name_declaration depth-b-and-hdr 'BalloonFestival_1920x1080p_24_12b_pq_709_ct2020_420.yuv'
seed name_declaration size-p-and-hz 'A1_Drums2_3840x2160p_100Hz_10bit_P420_ctPQ2020_Limited.yuv'
seed name_declaration depth-with-chroma 'Basketball_Screen_2560x1440_60p_8b444.yuv'
seed name_declaration ntsc-digits 'Vertical_Carnaby_1080x1920_5994_10bit_420.yuv'
seed name_declaration hdr-and-height-word 'boat_hdr_amazon_720p.yuv'
seed name_declaration rate-after-at 'raw_1080x1920@15.yuv'
seed name_declaration ntsc-decimal 'claire_qcif-5.994Hz.yuv'
seed name_declaration depth-words 'clip_1080p2997_10-bit_gray.yuv'
seed name_declaration chroma-then-depth 'clip_352x288_yuv422p12_8bit_10b.yuv'
seed name_declaration width-and-height-apart 'jufeng_856_480.yuv'

seed frame_description plain '1920x1080\0yuv420p\00025'
seed frame_description named 'hd720\0nv12\00030000/1001'
seed frame_description odd-size '175x143\0yuv422p10le\00050:2'
seed frame_description rate-name '4k\0gray\0ntsc'
seed frame_description hardware-format 'cif\0vaapi\0pal'
seed frame_description decimal-rate '16x16\0rgb24\0001.5'
seed frame_description decimal-ntsc '16x16\0gray\0005.994'
seed frame_description decimal-ntsc-rounded '16x16\0gray\00023.98'
seed frame_description decimal-past-the-digits '16x16\0gray\00023.980'
seed frame_description too-large '99999x99999\0yuv444p16\0-25'

seed command_line options-and-names '--size=416x240\0--pixel-format\0nv12\0out.yuv\0a.yuv\0b.yuv:0-9'
seed command_line value-that-looks-like-an-end '--frame-rate\0--\0out.y4m\0in.y4m'
seed command_line names-after-end '--\0--out.yuv\0-\0in'
seed command_line unknown-then-valued '--bogus\0--size\0out\0in'
seed command_line empty-value '--size=\0out\0in'
seed command_line help '--help\0x'
seed command_line dry-run '--dry-run\0--output-format=y4m\0out\0in'
seed command_line value-missing-at-end '--output-format'
seed command_line error-then-help '--sizes=1\0--help\0--version\0out'
seed command_line copy-methods '--copy-method\0pipe,buffer\0--copy-method=kernel\0out\0in'
seed command_line inputs-from '--null\0--inputs-from\0list.txt\0out\0--inputs-from=-'
seed command_line options-after-the-output 'out\0in\0--size=cif\0--ignore-names'
seed command_line ignore-names '--ignore-names\0out\0in'
seed command_line framemd5 '--framemd5\0-\0--framemd5=sums.md5\0out\0in\0--framemd5=x'

# frame_copy: frame length - 1 (mod 48), then y4m output (0x80), step - 1
# (0x70) and first frame (low 4 bits), then an open span (0x80) or the
# frames after the first (low 4 bits); the rest is the input. Frames of 4 bytes stamped with their
# number show a frame taken from the wrong place.
seed frame_copy raw-whole-tail '\003\000\200000011112222333344445555666'
seed frame_copy raw-range-to-y4m '\003\202\003000011112222333344445555666677778888'
seed frame_copy raw-range-past-end '\003\005\005000011112222'
seed frame_copy y4m-bare '\003\200\200YUV4MPEG2 W2 H2 Cmono\nFRAME\n0000FRAME\n1111FRAME\n22'
seed frame_copy y4m-parameters-to-raw '\003\001\200YUV4MPEG2 W2 H2 Cmono\nFRAME Ix\n0000FRAME\n1111FRAME Xa\n2222'
seed frame_copy y4m-corrupt '\003\200\200YUV4MPEG2 W2 H2 Cmono\nFRAME\n0000FRAMX\n1111'
seed frame_copy y4m-range-past-end '\003\203\001YUV4MPEG2 W2 H2 Cmono\nFRAME\n0000FRAME\n1111'
seed frame_copy bad-header '\003\200\200YUV4MPEG2 W2\nFRAME\n0000'
seed frame_copy short-input '\000\000\200YUV4'
seed frame_copy raw-step '\003\040\011000011112222333344445555666677778888999900001111'
seed frame_copy raw-step-past-end-to-y4m '\003\260\012000011112222333344445555'
seed frame_copy y4m-step-over-parameters-to-raw '\003\021\200YUV4MPEG2 W2 H2 Cmono\nFRAME\n0000FRAME Ix\n1111FRAME Xa\n2222FRAME\n3333FRAME\n44'
