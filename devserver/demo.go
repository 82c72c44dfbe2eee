package main

import "time"

// Demo accounts, seeded by --demo into an empty data folder. Sign in with
// one of these addresses; the code appears on the console and in outbox.txt.
var demoUsers = []struct{ Email, Name string }{
	{"alice@example.com", "Alice"},
	{"bob@example.com", "Bob"},
	{"carol@example.com", "Carol"},
}

func seedDemo(s *Server) error {
	empty, err := s.store.IsEmpty()
	if err != nil || !empty {
		if err == nil {
			s.log.Printf("--demo: the data folder holds accounts already; nothing seeded")
		}
		return err
	}
	now := s.now()
	var ids []int64
	for _, u := range demoUsers {
		user, err := s.store.EnsureUser(u.Email, now.Unix())
		if err != nil {
			return err
		}
		if err := s.store.SetUserName(user.ID, u.Name); err != nil {
			return err
		}
		ids = append(ids, user.ID)
	}
	alice, bob, carol := ids[0], ids[1], ids[2]
	hour := int64(3600)
	day := 24 * hour
	at := func(t time.Time) int64 { return t.Unix() }
	create := func(host, recorder int64, topic, brief string, begin, end int64, recurring, audience int, attendees ...int64) error {
		m := MeetingRecord{UserID: host, MinutesUserID: recorder, IsAudienceDefault: audience, Topic: topic,
			Description: brief, Code: randomCode(meetingCodeLength), SFU: s.cfg.MeetingSFU, TURN: s.cfg.MeetingTURN,
			BeginAt: begin, EndAt: end, Recurring: recurring}
		m, err := s.store.CreateMeeting(m, nil, now.Unix())
		if err != nil {
			return err
		}
		for _, id := range append([]int64{host}, attendees...) {
			if err := s.store.AddAttendance(m.ID, id, now.Unix()); err != nil {
				return err
			}
		}
		return nil
	}
	// Enough past stand-ups that the meeting list needs a second page.
	for i := 40; i >= 1; i-- {
		begin := at(now) - int64(i)*day
		if err := create(alice, alice, "Daily stand-up", "What did you do, what will you do, what blocks you?",
			begin, begin+15*60, 0, 1, bob); err != nil {
			return err
		}
	}
	if err := create(bob, carol, "Design review", "## Agenda\n\n1. Room layout\n2. Chat panel\n",
		at(now)+day, at(now)+day+hour, 0, 2, alice, carol); err != nil {
		return err
	}
	if err := create(alice, bob, "Weekly planning (running now)", "# Weekly planning\n\n- Goals\n- Risks\n",
		at(now)-10*60, at(now)+2*hour, 2, 1, bob, carol); err != nil {
		return err
	}
	s.log.Printf("--demo: seeded accounts alice@example.com, bob@example.com, carol@example.com and their meetings")
	return nil
}
