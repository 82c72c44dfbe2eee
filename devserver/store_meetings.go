package main

import (
	"database/sql"
	"errors"
	"strings"
)

// MeetingPageSize is how many meetings one GetMeetingList page holds.
const MeetingPageSize = 30

const meetingColumns = `m.id, m.user_id, m.minutes_user_id, m.is_audience_default, m.topic, m.description,
	m.minutes, m.code, m.sfu, m.turn, m.begin_at, m.end_at, m.recurring, m.pending_recorder`

func scanMeeting(row interface{ Scan(...any) error }) (MeetingRecord, error) {
	var m MeetingRecord
	err := row.Scan(&m.ID, &m.UserID, &m.MinutesUserID, &m.IsAudienceDefault, &m.Topic, &m.Description,
		&m.Minutes, &m.Code, &m.SFU, &m.TURN, &m.BeginAt, &m.EndAt, &m.Recurring, &m.pendingRecorder)
	if errors.Is(err, sql.ErrNoRows) {
		return m, errNotFound
	}
	if m.pendingRecorder != "" {
		m.MinutesUserID = 0
	}
	return m, err
}

// MeetingByID loads one meeting.
func (s *Store) MeetingByID(id int64) (MeetingRecord, error) {
	return scanMeeting(s.db.QueryRow(`SELECT `+meetingColumns+` FROM meetings m WHERE m.id = ?`, id))
}

// CanSee tells whether the user is the meeting's host, recorder or an attendee.
func (s *Store) CanSee(m MeetingRecord, userID int64) (bool, error) {
	if m.UserID == userID || m.MinutesUserID == userID {
		return true, nil
	}
	var n int
	err := s.db.QueryRow(`SELECT COUNT(*) FROM attendance WHERE meeting_id = ? AND user_id = ?`, m.ID, userID).Scan(&n)
	return n > 0, err
}

// MeetingFilter bounds a GetMeetingList page; zero pointers mean no bound.
type MeetingFilter struct {
	BeforeID    *int64
	BeginAfter  *int64
	BeginBefore *int64
}

// MeetingsOf returns one page of the meetings the user may see, newest ID first.
func (s *Store) MeetingsOf(userID int64, f MeetingFilter) ([]MeetingRecord, error) {
	where := []string{`(m.user_id = ? OR m.minutes_user_id = ? OR EXISTS (
		SELECT 1 FROM attendance a WHERE a.meeting_id = m.id AND a.user_id = ?))`}
	args := []any{userID, userID, userID}
	if f.BeforeID != nil {
		where = append(where, `m.id < ?`)
		args = append(args, *f.BeforeID)
	}
	if f.BeginAfter != nil {
		where = append(where, `m.begin_at > ?`)
		args = append(args, *f.BeginAfter)
	}
	if f.BeginBefore != nil {
		where = append(where, `m.begin_at < ?`)
		args = append(args, *f.BeginBefore)
	}
	args = append(args, MeetingPageSize)
	rows, err := s.db.Query(`SELECT `+meetingColumns+` FROM meetings m WHERE `+strings.Join(where, " AND ")+
		` ORDER BY m.id DESC LIMIT ?`, args...)
	if err != nil {
		return nil, err
	}
	defer rows.Close()
	list := []MeetingRecord{}
	for rows.Next() {
		m, err := scanMeeting(rows)
		if err != nil {
			return nil, err
		}
		list = append(list, m)
	}
	return list, rows.Err()
}

// errAlreadyCreated reports that a recurring meeting's next occurrence exists.
var errAlreadyCreated = errors.New("created")

// CreateMeeting stores a new meeting. With a source meeting, the source's
// attendees are copied; for a recurring source only one follow-up may exist.
func (s *Store) CreateMeeting(m MeetingRecord, from *MeetingRecord, now int64) (MeetingRecord, error) {
	tx, err := s.db.Begin()
	if err != nil {
		return m, err
	}
	defer tx.Rollback()
	var fromID any
	if from != nil {
		fromID = from.ID
		if from.Recurring != 0 {
			var n int
			if err := tx.QueryRow(`SELECT COUNT(*) FROM meetings WHERE from_meeting_id = ?`, from.ID).Scan(&n); err != nil {
				return m, err
			}
			if n > 0 {
				return m, errAlreadyCreated
			}
		}
	}
	storedRecorder := m.MinutesUserID
	if m.pendingRecorder != "" {
		storedRecorder = m.UserID
	}
	res, err := tx.Exec(`INSERT INTO meetings (user_id, minutes_user_id, is_audience_default, topic, description,
		minutes, code, sfu, turn, begin_at, end_at, recurring, from_meeting_id, created_at, pending_recorder)
		VALUES (?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
		m.UserID, storedRecorder, m.IsAudienceDefault, m.Topic, m.Description, m.Code, m.SFU, m.TURN,
		m.BeginAt, m.EndAt, m.Recurring, fromID, now, m.pendingRecorder)
	if err != nil {
		return m, err
	}
	if m.ID, err = res.LastInsertId(); err != nil {
		return m, err
	}
	if from != nil {
		if _, err := tx.Exec(`INSERT INTO attendance (meeting_id, user_id, created_at)
			SELECT ?, user_id, ? FROM attendance WHERE meeting_id = ?`, m.ID, now, from.ID); err != nil {
			return m, err
		}
	}
	m.Minutes = ""
	return m, tx.Commit()
}

// UpdateMeetingText stores a meeting's brief and minutes.
func (s *Store) UpdateMeetingText(id int64, description, minutes string) error {
	_, err := s.db.Exec(`UPDATE meetings SET description = ?, minutes = ? WHERE id = ?`, description, minutes, id)
	return err
}

// AddAttendance confirms a user's attendance; a repeated confirmation keeps
// the first time.
func (s *Store) AddAttendance(meetingID, userID, now int64) error {
	_, err := s.db.Exec(`INSERT OR IGNORE INTO attendance (meeting_id, user_id, created_at) VALUES (?, ?, ?)`,
		meetingID, userID, now)
	return err
}

// AttendanceOf lists a meeting's confirmed attendances and their users.
func (s *Store) AttendanceOf(meetingID int64) ([]Attendance, []UserRecord, error) {
	rows, err := s.db.Query(`SELECT a.user_id, a.created_at, u.id, u.email, u.name, u.uuid
		FROM attendance a JOIN users u ON u.id = a.user_id WHERE a.meeting_id = ? ORDER BY a.created_at, a.user_id`, meetingID)
	if err != nil {
		return nil, nil, err
	}
	defer rows.Close()
	attendance := []Attendance{}
	users := []UserRecord{}
	for rows.Next() {
		var a Attendance
		var u UserRecord
		if err := rows.Scan(&a.UserID, &a.CreatedAt, &u.ID, &u.Email, &u.Name, &u.UUID); err != nil {
			return nil, nil, err
		}
		attendance = append(attendance, a)
		users = append(users, u)
	}
	return attendance, users, rows.Err()
}
