#!/usr/bin/env bash
# Writes examples/demo/mail.dlu and examples/demo/grpsift.cfg with exact CR LF
# line ends, as the reader leaves them after a POP3 download. The committed
# files come from this script; run it again after changing a message here.
# In the messages below "<TAB>" stands for a tab character.
set -euo pipefail
demo=$(cd "$(dirname "$0")" && pwd)/demo

# message: reads one message (headers, empty line, body) on standard input
# and writes it as the server sends it: "+OK <size> octets", the lines with CR
# LF, and the closing "." line.
message() {
  local text
  text=$(sed -e 's/<TAB>/\t/g' -e 's/$/\r/')
  printf '+OK %d octets\r\n%s\n.\r\n' "$(printf '%s\n' "$text" | wc -c)" "$text"
}

{
message <<'EOF'
Return-Path: <ann.example@example.com>
Received: from mx1.example.net (mx1.example.net [192.0.2.10])
<TAB>by pop.example.com (Postfix) with ESMTPS id 4F2A1C07
<TAB>for <reader@example.com>; Mon, 6 May 2024 08:14:02 +0200
Message-ID: <20240506081402.1@example.com>
Date: Mon, 6 May 2024 08:14:02 +0200
From: Ann Example <ann.example@example.com>
To: Reader Example <reader@example.com>
Subject: Lunch on Thursday?
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii

Hi,

are you free for lunch on Thursday? The new place by the station
opens at noon.

Ann
EOF
message <<'EOF'
Return-Path: <gardening-bounces@lists.example.org>
Received: from lists.example.org (lists.example.org [192.0.2.33])
        by pop.example.com (Postfix) with ESMTPS id 77B0D2E1
        for <reader@example.com>; Mon, 6 May 2024 09:30:41 +0200
Received: from home.example.nl (home.example.nl [192.0.2.77])
<TAB>by lists.example.org with ESMTP id 0C41;
<TAB>Mon, 6 May 2024 09:30:39 +0200
Message-ID: <a81c@home.example.nl>
Date: Mon, 6 May 2024 09:30:39 +0200
From: Mira Berg <mira.berg@home.example.nl>
To: Gardening club <gardening@lists.example.org>
Subject: [gardening] Seed swap this Saturday
List-Id: Gardening club <gardening.lists.example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii

Dear all,

the seed swap is on Saturday in the community hall.
Time: 10:00 to 13:00
Bring labelled envelopes, please.

Mira
EOF
message <<'EOF'
Return-Path: <facilities@corp.example.io>
Received: from mail.corp.example.io (mail.corp.example.io [192.0.2.5])
<TAB>by pop.example.com (Postfix) with ESMTPS id 19AA0F3C
<TAB>for <reader@example.com>; Mon, 6 May 2024 10:02:11 +0200
Message-ID: <door-2024-05-06@corp.example.io>
Date: Mon, 6 May 2024 10:02:11 +0200
From: Facilities <facilities@corp.example.io>
To: Reader Example <reader@example.com>
Cc: Lars Weber <lars.weber@corp.example.io>,
    Olga Novak <olga.novak@corp.example.io>
Subject: [URGENT] Server room door does not lock
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii

The lock of the server room door is broken. Until it is repaired,
please do not leave the room unattended.

Facilities
EOF
message <<'EOF'
Return-Path: <news@shop.example.com>
Received: from out.shop.example.com (out.shop.example.com [192.0.2.99])
<TAB>by pop.example.com (Postfix) with ESMTPS id 5D3E8B10
<TAB>for <reader@example.com>; Mon, 6 May 2024 11:45:00 +0000
Message-ID: <nl-2024-19@shop.example.com>
Date: Mon, 6 May 2024 11:45:00 +0000
From: Example Shop <news@shop.example.com>
To: reader@example.com
Subject: Our spring offers
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii

Spring offers, this week only:

 - garden hose, 25 m
 - watering can, 10 l

See https://shop.example.com/spring for all offers.
EOF
message <<'EOF'
Return-Path: <gardening-bounces@lists.example.org>
Received: from lists.example.org (lists.example.org [192.0.2.33])
<TAB>by pop.example.com (Postfix) with ESMTPS id 77B0D9F4
<TAB>for <reader@example.com>; Mon, 6 May 2024 13:12:20 +0200
Message-ID: <c3f0@example.net>
Date: Mon, 6 May 2024 13:12:18 +0200
From: Jonas Fischer <jonas.fischer@example.net>
To: Gardening club <gardening@lists.example.org>
Subject: Re: [gardening] Seed swap this Saturday - can
 somebody bring a folding table?
List-Id: Gardening club
 <gardening.lists.example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii

I can bring two tables if somebody helps me carry them.

Jonas
EOF
message <<'EOF'
Return-Path: <bert.miller@example.org>
Received: from smtp.example.org (smtp.example.org [192.0.2.61])
<TAB>by pop.example.com (Postfix) with ESMTPS id 2B7C4410
<TAB>for <reader@example.com>; Mon, 6 May 2024 15:20:05 +0200
Message-ID: <5512.bert@example.org>
Date: Mon, 6 May 2024 15:20:05 +0200
From: Bert Miller <bert.miller@example.org>
To: Reader Example <reader@example.com>
CC: Ann Example <ann.example@example.com>
Subject: Config file for the club laptop
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii

Here is the configuration we talked about:

Phone: +49 555 0134
..profile is reset at every start
..

Bert
EOF
message <<'EOF'
Return-Path: <billing@example.net>
Received: from billing.example.net (billing.example.net [192.0.2.70])
<TAB>by pop.example.com (Postfix) with ESMTPS id 61F0A2D8
<TAB>for <reader@example.com>; Mon, 6 May 2024 16:40:33 +0200
Message-ID: <inv-4711@example.net>
Date: Mon, 6 May 2024 16:40:33 +0200
From: Billing <billing@example.net>
To: Reader Example <reader@example.com>
Subject: Invoice 4711 is overdue
 [URGENT]
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii

Invoice 4711 of 2 April is still open. Please pay it this week.

Billing department
EOF
message <<'EOF'
Return-Path: <ann.example@example.com>
Received: from mx1.example.net (mx1.example.net [192.0.2.10])
<TAB>by pop.example.com (Postfix) with ESMTPS id 4F2A9E33
<TAB>for <reader@example.com>; Mon, 6 May 2024 18:05:47 +0200
Message-ID: <20240506180547.2@example.com>
Date: Mon, 6 May 2024 18:05:47 +0200
From: Ann Example <ann.example@example.com>
To: Gardening club <gardening@lists.example.org>
Subject: [gardening] Tomato seedlings to give away
List-Id: Gardening club <gardening.lists.example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii

I have twelve tomato seedlings left. Who wants some?

Ann
EOF
} >"$demo/mail.dlu"

printf '%s\r\n' 3 \
  '<gardening.lists.example.org>' gardening.grp \
  'From: Ann Example' ann.grp \
  '[URGENT]' urgent.grp >"$demo/grpsift.cfg"
printf '%s\r\n' 'resume=message-menu' 'folder=mail.dlu' >"$demo/grpsift.chn"
